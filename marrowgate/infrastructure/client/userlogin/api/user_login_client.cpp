#include "marrowgate/infrastructure/client/userlogin/api/user_login_client.hpp"

namespace marrowgate::infrastructure::client::userlogin::api {

// The Config is held by reference and must outlive this client.
UserLoginClient::UserLoginClient(const framework::config::Config& config)
    : config_(config), client_(config, "user-login", rest::withLogging()) {}

rest::Sent<rest::Json<dto::response::UserLoginEnvelope>> UserLoginClient::getUserLogin(
    const std::string& requestId, const dto::request::UserLoginRequest& request) {
    return rest::postJson<dto::response::UserLoginEnvelope>(client_, &config_, requestId, request);
}

}  // namespace marrowgate::infrastructure::client::userlogin::api
