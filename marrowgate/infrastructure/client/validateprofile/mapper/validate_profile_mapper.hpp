#pragma once
// Between the profile port's values and the profile service's records.
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/domain/model/check_results.hpp"
#include "marrowgate/infrastructure/client/validateprofile/dto/request/validate_profile_request.hpp"
#include "marrowgate/infrastructure/client/validateprofile/dto/response/validate_profile_response.hpp"

namespace marrowgate::infrastructure::client::validateprofile::mapper {

namespace ValidateProfileMapper {
dto::request::ValidateProfileRequest toRequestDto(const domain::command::ValidateProfileCommand& command);
// Member by member, the data tree unchanged.
domain::model::ClientProfile toEntity(const dto::response::ValidateProfileResponse& response);
}  // namespace ValidateProfileMapper

}  // namespace marrowgate::infrastructure::client::validateprofile::mapper
