/*
 * Sends the one-time password through the port and reduces the result to true or false, throwing
 * only when no verdict could be reached. The closing log line is shared by all paths through a
 * local lambda, which each exit of the try block or its handlers calls before it returns or
 * rethrows.
 */
#include "marrowgate/application/usecase/validate_otp_use_case.hpp"

#include "marrowgate/application/exception/exceptions.hpp"

#include "framework/log/log.hpp"

namespace marrowgate::application::usecase {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.usecase.ValidateOtpUseCase");
    return log;
}

namespace lh = common::helpers::LoggerHelper;

}  // namespace

ValidateOtpUseCase::ValidateOtpUseCase(std::shared_ptr<port::output::IOtpPort> port,
                                       common::helpers::ErrorForm errorForm)
    : port_(std::move(port)), errorForm_(errorForm) {}

bool ValidateOtpUseCase::isValidOtp(const domain::command::ValidateOtpCommand& command, const std::string& requestId) {
    const auto& log = logger();
    log->debug("{}", lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: Validate OTP"));
    // Captures by reference, so it may be called only while this call is running.
    const auto finished = [&] {
        log->debug("{}", lh::buildInfoPrivateResponse(requestId, "Finalizado caso de uso: Validate OTP"));
    };
    try {
        const auto answer = port_->validateOtp(command, requestId);
        // Exactly 200 counts: an answer with status 204 gives false without an exception.
        const bool valid = answer.status == 200;
        log->info("Validacion de OTP para requestId {}. Resultado: {}. Codigo de estado recibido: {}", requestId, valid,
                  answer.status);
        finished();
        return valid;
    } catch (const exception::InvalidTokenException&) {
        // A rejected token is a verdict, not a failure, so no error line is written. The info line
        // with the result is missing too, because the exception left before it.
        finished();
        return false;
    } catch (const exception::GatewayServiceException&) {
        log->error("{}",
                   lh::buildError(errorForm_, requestId, "Fallo la comunicacion con el servicio de validate otp"));
        finished();
        throw;
    } catch (...) {
        // Keeps the closing line for unexpected exceptions, then lets them through unchanged.
        finished();
        throw;
    }
}

}  // namespace marrowgate::application::usecase
