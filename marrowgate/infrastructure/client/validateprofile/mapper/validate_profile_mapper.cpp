/*
 * Copies profile values between domain and wire records one to one, with no checks and no state.
 */
#include "marrowgate/infrastructure/client/validateprofile/mapper/validate_profile_mapper.hpp"

namespace marrowgate::infrastructure::client::validateprofile::mapper {

dto::request::ValidateProfileRequest ValidateProfileMapper::toRequestDto(
    const domain::command::ValidateProfileCommand& command) {
    return {.customerId = command.customerId, .ipAddress = command.ipAddress, .hash = command.hash};
}

// Optionals are passed on unchanged: a hasError without value stays so and is not turned into
// false, so readers must tell the two apart.
domain::model::ClientProfile ValidateProfileMapper::toEntity(const dto::response::ValidateProfileResponse& response) {
    return {.hasError = response.hasError,
            .errorMessage = response.errorMessage,
            .errorCode = response.errorCode,
            .data = response.data};
}

}  // namespace marrowgate::infrastructure::client::validateprofile::mapper
