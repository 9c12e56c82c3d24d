#pragma once
// REST client of the user-login service (harrowind), key `user-login`: POST to
// the configured URL exactly as written (a final slash kept) with `requestId`
// and `appId`. Shared by all worker threads; each call blocks.
#include "marrowgate/infrastructure/client/rest/downstream.hpp"
#include "marrowgate/infrastructure/client/userlogin/dto/request/user_login_request.hpp"
#include "marrowgate/infrastructure/client/userlogin/dto/response/user_login_response.hpp"

#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::userlogin::api {

class UserLoginClient {
public:
    explicit UserLoginClient(const framework::config::Config& config);

    void ensureCreated() { client_.get(); }

    rest::Sent<rest::Json<dto::response::UserLoginEnvelope>> getUserLogin(
        const std::string& requestId, const dto::request::UserLoginRequest& request);

private:
    const framework::config::Config& config_;
    rest::LazyClient client_;
};

}  // namespace marrowgate::infrastructure::client::userlogin::api
