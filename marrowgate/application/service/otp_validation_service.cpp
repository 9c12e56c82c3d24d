/*
 * Builds a one-time-password command from the request's values and the configured ones, and passes
 * it to the validation use case. isOtpValid hands its arguments straight to
 * validateOtpFromApiService, which logs, fills the command and returns the use case's verdict.
 * Nothing is cached or retried between the two.
 */
#include "marrowgate/application/service/otp_validation_service.hpp"

#include "common/helpers/logger_helper.hpp"
#include "framework/log/log.hpp"

namespace marrowgate::application::service {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.service.OtpValidationService");
    return log;
}

}  // namespace

// The settings arrive by value and are moved in, so later changes to the caller's copies have no
// effect here; the use case is kept by reference.
OtpValidationService::OtpValidationService(port::input::IValidateOtp& validateOtp,
                                           infrastructure::config::OtpConfig otpConfig,
                                           infrastructure::config::DomainConfig domainConfig)
    : validateOtp_(validateOtp), otpConfig_(std::move(otpConfig)), domainConfig_(std::move(domainConfig)) {}

bool OtpValidationService::isOtpValid(const std::optional<framework::Secret>& otp,
                                      const std::optional<std::string>& fintechId,
                                      const std::optional<std::string>& username,
                                      const std::optional<std::string>& deviceIp, const std::string& requestId) const {
    return validateOtpFromApiService(otp, fintechId, username, deviceIp, requestId);
}

bool OtpValidationService::validateOtpFromApiService(const std::optional<framework::Secret>& otp,
                                                     const std::optional<std::string>& fintechId,
                                                     const std::optional<std::string>& username,
                                                     const std::optional<std::string>& deviceIp,
                                                     const std::string& requestId) const {
    // The line holds the trace id and a fixed text only, so neither the password nor the login is
    // written to the log here.
    framework::log::info(logger(), [&] {
        return common::helpers::LoggerHelper::buildInfoPrivateRequest(requestId,
                                                                      "Validando OTP usando servicio externo");
    });
    // Absent optionals are copied as absent, not rejected or defaulted; judging them is left to
    // the use case. Designated initializers must follow the order in which the command declares
    // its fields.
    const domain::command::ValidateOtpCommand command{
        .otpToken = otp,
        .appOrigen = fintechId,
        .login = username,
        .ipAddress = deviceIp,
        .canal = otpConfig_.channel,
        .servicio = otpConfig_.servicio,
        .domain = domainConfig_.payment,
    };
    // There is no catch here, so an exception from the use case reaches the caller instead of
    // becoming false.
    return validateOtp_.isValidOtp(command, requestId);
}

}  // namespace marrowgate::application::service
