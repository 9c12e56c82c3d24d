/*
 * Copies values member by member between domain types and service records, with no conversion or
 * check of its own.
 */
#include "marrowgate/infrastructure/client/otp/mapper/otp_mapper.hpp"

namespace marrowgate::infrastructure::client::otp::mapper {

dto::request::ValidateOtpRequest OtpMapper::toRequestDto(const domain::command::ValidateOtpCommand& command) {
    // Absent values are not refused here; OtpClient::validateOtp does that before it sends
    // anything.
    return {.otpToken = command.otpToken,
            .appOrigen = command.appOrigen,
            .login = command.login,
            .ipAddress = command.ipAddress,
            .canal = command.canal,
            .servicio = command.servicio};
}

domain::model::Otp OtpMapper::toEntity(const dto::response::ValidateOtpResponse& response) {
    return {.msgRsHdr = response.msgRsHdr, .status = response.status};
}

}  // namespace marrowgate::infrastructure::client::otp::mapper
