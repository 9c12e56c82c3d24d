#include "marrowgate/application/usecase/register_security_use_case.hpp"

#include "marrowgate/application/error_form.hpp"
#include "marrowgate/application/exception/exceptions.hpp"

#include "common/helpers/finished_line.hpp"
#include "framework/log/log.hpp"

namespace marrowgate::application::usecase {

namespace {

// The category other tools filter on, kept as the service has always written it.
const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.port.output.RegisterSecurityUseCase");
    return log;
}

namespace lh = common::helpers::LoggerHelper;
using common::helpers::FinishedLine;
using common::helpers::LineSide;

}  // namespace

void RegisterSecurityUseCase::execute(const domain::command::RegisterSecurityCommand& command,
                                      const std::string& requestId) {
    const auto& log = logger();
    framework::log::debug(log, [&] {
        return lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: Registrar traza de seguridad");
    });
    const FinishedLine finished(log, requestId, "Registrar traza de seguridad", LineSide::Response);
    try {
        port_.writeTrace(command, requestId);
    } catch (const exception::GatewayServiceException&) {
        framework::log::error(log, [&] {
            return lh::buildError(errorForm, requestId, "Fallo la comunicacion con el servicio de register security");
        });
        throw;
    }
}

}  // namespace marrowgate::application::usecase
