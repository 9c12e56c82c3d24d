#include "marrowgate/application/usecase/validate_otp_use_case.hpp"

#include "marrowgate/application/error_form.hpp"
#include "marrowgate/application/exception/exceptions.hpp"

#include "common/helpers/finished_line.hpp"
#include "framework/log/log.hpp"

namespace marrowgate::application::usecase {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.usecase.ValidateOtpUseCase");
    return log;
}

namespace lh = common::helpers::LoggerHelper;
using common::helpers::FinishedLine;
using common::helpers::LineSide;

}  // namespace

bool ValidateOtpUseCase::isValidOtp(const domain::command::ValidateOtpCommand& command, const std::string& requestId) {
    const auto& log = logger();
    framework::log::debug(
        log, [&] { return lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: Validate OTP"); });
    const FinishedLine finished(log, requestId, "Validate OTP", LineSide::Response);
    try {
        const auto answer = port_.validateOtp(command, requestId);
        const bool valid = answer.status == 200;
        log->info("Validacion de OTP para requestId {}. Resultado: {}. Codigo de estado recibido: {}", requestId, valid,
                  answer.status);
        return valid;
    } catch (const exception::InvalidTokenException&) {
        return false;
    } catch (const exception::GatewayServiceException&) {
        framework::log::error(log, [&] {
            return lh::buildError(errorForm, requestId, "Fallo la comunicacion con el servicio de validate otp");
        });
        throw;
    }
}

}  // namespace marrowgate::application::usecase
