#pragma once
// Between the one-time-password port's values and the service's records.
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/domain/model/otp.hpp"
#include "marrowgate/infrastructure/client/otp/dto/request/validate_otp_request.hpp"
#include "marrowgate/infrastructure/client/otp/dto/response/validate_otp_response.hpp"

namespace marrowgate::infrastructure::client::otp::mapper {

namespace OtpMapper {
// The six path values; `domain` is not carried.
dto::request::ValidateOtpRequest toRequestDto(const domain::command::ValidateOtpCommand& command);
// Defined for the declared answer record; no call reads one.
domain::model::Otp toEntity(const dto::response::ValidateOtpResponse& response);
}  // namespace OtpMapper

}  // namespace marrowgate::infrastructure::client::otp::mapper
