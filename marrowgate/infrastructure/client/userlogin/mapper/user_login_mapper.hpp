#pragma once
// Between the user-login port's values and the user-login records. Holds the
// settings group only (fixed for the life of the process); shared freely.
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/domain/model/check_results.hpp"
#include "marrowgate/infrastructure/client/userlogin/dto/request/user_login_request.hpp"
#include "marrowgate/infrastructure/client/userlogin/dto/response/user_login_response.hpp"
#include "marrowgate/infrastructure/config/groups.hpp"

#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::userlogin::mapper {

struct UserLoginMapper {
    config::RegisterSecurityConfig settings;

    // `sourceChannelCode` is the setting `app.register-security.event-cod`.
    dto::request::UserLoginRequest toRequestDto(const domain::command::UserLoginCommand& command,
                                                const std::string& requestId) const;

    // None without envelope or without `dataResponse`; the two names come
    // both from `dataUser` when it is there, else both from `dataResponse`.
    static std::optional<domain::model::UserLogin> toEntity(
        const std::optional<dto::response::UserLoginEnvelope>& answer);
};

}  // namespace marrowgate::infrastructure::client::userlogin::mapper
