/*
 * Decides whether the service counts as active by asking two ports in order. If the maintenance
 * port reports no window, the answer is true at once and the remote status is not requested.
 * Otherwise the remote status decides, with true as the default for a missing or unknown one. A
 * failed remote call gives no verdict, only the rethrown exception.
 */
#include "marrowgate/application/usecase/service_status_use_case.hpp"

#include "marrowgate/application/exception/exceptions.hpp"

#include "framework/log/log.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace marrowgate::application::usecase {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.usecase.ServiceStatusUseCase");
    return log;
}

using common::helpers::LoggerHelper::buildInfoPrivateRequest;

}  // namespace

ServiceStatusUseCase::ServiceStatusUseCase(std::shared_ptr<port::output::IStatusPort> statusPort,
                                           std::shared_ptr<port::output::IMaintenanceCheckPort> maintenancePort,
                                           common::helpers::ErrorForm errorForm)
    : statusPort_(std::move(statusPort)), maintenancePort_(std::move(maintenancePort)), errorForm_(errorForm) {}

bool ServiceStatusUseCase::execute(const domain::command::ServiceStatusCommand& command, const std::string& requestId) {
    const auto& log = logger();
    log->debug("{}", buildInfoPrivateRequest(requestId, "Iniciando caso de uso: Service Status"));
    // This check stands before the try, so an exception from it passes on without an error line.
    // The early return also leaves out the closing debug line, which belongs to the remote path.
    if (!maintenancePort_->isUnderMaintenance(requestId)) {
        log->info("{}", buildInfoPrivateRequest(requestId, "No estamos en ventana de mantenimiento. Servicio ACTIVO"));
        return true;
    }
    log->info("{}", buildInfoPrivateRequest(requestId, "En ventana de mantenimiento, consultando estado remoto..."));
    const auto finished = [&] {
        log->debug("{}", buildInfoPrivateRequest(requestId, "Finalizado caso de uso: Service Status"));
    };
    try {
        const auto result = statusPort_->getServiceStatus(command, requestId);
        // Only the single letter counts as inactive; an absent status is not "I".
        const bool active = !(result.status && boost::algorithm::iequals(*result.status, INACTIVE_STATUS));
        // The whole text is compared: "I" and "i" give false, while "A", "IN", an empty text and
        // an absent status give true.
        if (active) {
            log->info("{}", buildInfoPrivateRequest(requestId, "El servicio externo confirmo estado ACTIVO"));
        } else {
            log->warn("{}", buildInfoPrivateRequest(requestId, "El servicio externo esta nulo o en estado INACTIVO"));
        }
        finished();
        return active;
    } catch (const exception::GatewayServiceException&) {
        // A gateway failure is not read as inactive; the caller must handle the exception as a
        // third outcome beside true and false.
        log->error("{}", common::helpers::LoggerHelper::buildError(
                             errorForm_, requestId, "Fallo la comunicacion con el servicio de service status"));
        finished();
        throw;
    } catch (...) {
        finished();
        throw;
    }
}

}  // namespace marrowgate::application::usecase
