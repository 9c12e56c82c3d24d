#include "marrowgate/infrastructure/client/validateprofile/api/validate_profile_client.hpp"

namespace marrowgate::infrastructure::client::validateprofile::api {

// Stores config by reference; the Config has to live longer than this client.
ValidateProfileClient::ValidateProfileClient(const framework::config::Config& config)
    : config_(config), client_(config, "validate-profile", rest::withLogging()) {}

rest::Sent<rest::Json<dto::response::ValidateProfileResponse>> ValidateProfileClient::validateProfile(
    const std::string& requestId, const dto::request::ValidateProfileRequest& request) {
    return rest::postJson<dto::response::ValidateProfileResponse>(client_, &config_, requestId, request);
}

}  // namespace marrowgate::infrastructure::client::validateprofile::api
