#include "marrowgate/application/usecase/service_status_use_case.hpp"

#include "marrowgate/application/error_form.hpp"
#include "marrowgate/application/exception/exceptions.hpp"

#include "common/helpers/finished_line.hpp"
#include "framework/log/log.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace marrowgate::application::usecase {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.usecase.ServiceStatusUseCase");
    return log;
}

namespace lh = common::helpers::LoggerHelper;
using common::helpers::FinishedLine;

}  // namespace

bool ServiceStatusUseCase::execute(const domain::command::ServiceStatusCommand& command, const std::string& requestId) {
    const auto& log = logger();
    framework::log::debug(
        log, [&] { return lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: Service Status"); });
    if (!maintenancePort_.isUnderMaintenance(requestId)) {
        framework::log::info(log, [&] {
            return lh::buildInfoPrivateRequest(requestId, "No estamos en ventana de mantenimiento. Servicio ACTIVO");
        });
        return true;  // no remote call, and no closing line on this path
    }
    framework::log::info(log, [&] {
        return lh::buildInfoPrivateRequest(requestId, "En ventana de mantenimiento, consultando estado remoto...");
    });
    const FinishedLine finished(log, requestId, "Service Status");
    try {
        const auto result = statusPort_.getServiceStatus(command, requestId);
        // Only the single letter counts as inactive; an absent status is not "I".
        const bool active = !(result.status && boost::algorithm::iequals(*result.status, INACTIVE_STATUS));
        if (active) {
            framework::log::info(log, [&] {
                return lh::buildInfoPrivateRequest(requestId, "El servicio externo confirmo estado ACTIVO");
            });
        } else {
            framework::log::warn(log, [&] {
                return lh::buildInfoPrivateRequest(requestId, "El servicio externo esta nulo o en estado INACTIVO");
            });
        }
        return active;
    } catch (const exception::GatewayServiceException&) {
        framework::log::error(log, [&] {
            return lh::buildError(errorForm, requestId, "Fallo la comunicacion con el servicio de service status");
        });
        throw;
    }
}

}  // namespace marrowgate::application::usecase
