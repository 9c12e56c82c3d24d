#pragma once
// Whether the service is open: outside the maintenance window it is, inside
// it the remote service-status service decides ("I" in either case: closed).
// Shared by all worker threads; holds only references to its two ports, which outlive it.
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

#include <string>
#include <string_view>

namespace marrowgate::application::usecase {

class ServiceStatusUseCase final : public port::input::IServiceStatus {
public:
    static constexpr std::string_view INACTIVE_STATUS = "I";

    ServiceStatusUseCase(port::output::IStatusPort& statusPort, port::output::IMaintenanceCheckPort& maintenancePort)
        : statusPort_(statusPort), maintenancePort_(maintenancePort) {}

    bool execute(const domain::command::ServiceStatusCommand& command, const std::string& requestId) override;

private:
    port::output::IStatusPort& statusPort_;
    port::output::IMaintenanceCheckPort& maintenancePort_;
};

}  // namespace marrowgate::application::usecase
