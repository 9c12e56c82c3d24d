#pragma once
// Whether the service is open: outside the maintenance window it is, inside
// it the remote service-status service decides ("I" in either case: closed).
// Shared by all worker threads; holds only its collaborators.
#include "common/helpers/logger_helper.hpp"
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace marrowgate::application::usecase {

class ServiceStatusUseCase final : public port::input::IServiceStatus {
public:
    static constexpr std::string_view INACTIVE_STATUS = "I";

    ServiceStatusUseCase(std::shared_ptr<port::output::IStatusPort> statusPort,
                         std::shared_ptr<port::output::IMaintenanceCheckPort> maintenancePort,
                         common::helpers::ErrorForm errorForm);

    bool execute(const domain::command::ServiceStatusCommand& command, const std::string& requestId) override;

private:
    std::shared_ptr<port::output::IStatusPort> statusPort_;
    std::shared_ptr<port::output::IMaintenanceCheckPort> maintenancePort_;
    common::helpers::ErrorForm errorForm_;
};

}  // namespace marrowgate::application::usecase
