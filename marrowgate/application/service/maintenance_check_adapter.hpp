#pragma once
// The maintenance-window test with the configured window.
// Shared by all worker threads; holds only the window settings and the clock.
#include "common/helpers/maintenance_util.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"
#include "marrowgate/infrastructure/config/groups.hpp"

#include <string>

namespace marrowgate::application::service {

class MaintenanceCheckAdapter final : public port::output::IMaintenanceCheckPort {
public:
    // An empty clock reads the system clock.
    explicit MaintenanceCheckAdapter(infrastructure::config::AccountAvailabilityConfig window,
                                     common::helpers::MaintenanceUtil::Clock clock = {});

    bool isUnderMaintenance(const std::string& requestId) override;

private:
    infrastructure::config::AccountAvailabilityConfig window_;
    common::helpers::MaintenanceUtil::Clock clock_;
};

}  // namespace marrowgate::application::service
