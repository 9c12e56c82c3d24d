#pragma once
// REST client of the customer-profile service (sedgecombe), key
// `validate-profile`: POST to the configured URL with `requestId` and `appId`.
// Shared by all worker threads; each call blocks.
#include "marrowgate/infrastructure/client/rest/downstream.hpp"
#include "marrowgate/infrastructure/client/validateprofile/dto/request/validate_profile_request.hpp"
#include "marrowgate/infrastructure/client/validateprofile/dto/response/validate_profile_response.hpp"

#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::validateprofile::api {

class ValidateProfileClient {
public:
    explicit ValidateProfileClient(const framework::config::Config& config);

    void ensureCreated() { client_.get(); }

    rest::Sent<rest::Json<dto::response::ValidateProfileResponse>> validateProfile(
        const std::string& requestId, const dto::request::ValidateProfileRequest& request);

private:
    const framework::config::Config& config_;
    rest::LazyClient client_;
};

}  // namespace marrowgate::infrastructure::client::validateprofile::api
