/*
 * Puts the configured begin and finish, unchanged, to the shared date-range helper on each call
 * and returns its answer.
 */
#include "marrowgate/application/service/maintenance_check_adapter.hpp"

namespace marrowgate::application::service {

MaintenanceCheckAdapter::MaintenanceCheckAdapter(infrastructure::config::AccountAvailabilityConfig window,
                                                 common::helpers::MaintenanceUtil::Clock clock)
    : window_(std::move(window)), clock_(std::move(clock)) {}

bool MaintenanceCheckAdapter::isUnderMaintenance(const std::string& requestId) {
    namespace mu = common::helpers::MaintenanceUtil;
    // An empty std::function tests false; the overload without a clock is used in that case.
    if (clock_) return mu::isDateInRange(requestId, window_.begin, window_.finish, clock_);
    return mu::isDateInRange(requestId, window_.begin, window_.finish);
}

}  // namespace marrowgate::application::service
