/*
 * Passes a trace command to its port between a start and an end debug line. There is no return
 * value, so a failure shows only as an exception. A gateway failure gets an error line first, and
 * whatever was thrown goes on to the caller unchanged.
 */
#include "marrowgate/application/usecase/register_security_use_case.hpp"

#include "marrowgate/application/exception/exceptions.hpp"

#include "framework/log/log.hpp"

namespace marrowgate::application::usecase {

namespace {

// The category other tools filter on, kept as the service has always written it.
const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.port.output.RegisterSecurityUseCase");
    return log;
}

namespace lh = common::helpers::LoggerHelper;

}  // namespace

RegisterSecurityUseCase::RegisterSecurityUseCase(std::shared_ptr<port::output::IRegisterSecurityPort> port,
                                                 common::helpers::ErrorForm errorForm)
    : port_(std::move(port)), errorForm_(errorForm) {}

void RegisterSecurityUseCase::execute(const domain::command::RegisterSecurityCommand& command,
                                      const std::string& requestId) {
    const auto& log = logger();
    log->debug("{}", lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: Registrar traza de seguridad"));
    const auto finished = [&] {
        log->debug("{}",
                   lh::buildInfoPrivateResponse(requestId, "Finalizado caso de uso: Registrar traza de seguridad"));
    };
    try {
        // Only what is thrown before this call returns can reach the handlers below; a failure
        // that arises later is not seen here.
        port_->writeTrace(command, requestId);
    } catch (const exception::GatewayServiceException&) {
        log->error("{}",
                   lh::buildError(errorForm_, requestId, "Fallo la comunicacion con el servicio de register security"));
        finished();
        throw;
    } catch (...) {
        // Keeps the closing line for exceptions outside the gateway type, which get no error line.
        finished();
        throw;
    }
    finished();
}

}  // namespace marrowgate::application::usecase
