#pragma once
// Payload of the user-login answer, inside the shared library's BaseResponse.
// Filled by the JSON reader; members it does not declare are ignored.
#include "common/model/base_response.hpp"
#include "framework/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::infrastructure::client::userlogin::dto::response {

struct UserLoginResponse {
    struct DataUser {
        std::optional<std::string> usernameKvo;
        std::optional<std::string> usernameKVOE;

        static constexpr std::string_view text_name = "UserLoginResponse.DataUser";
        bool operator==(const DataUser&) const = default;
    };

    std::optional<std::string> usernameKvo;
    std::optional<std::string> usernameKVOE;
    std::optional<std::string> requestId;          // not read
    std::optional<std::string> sourceChannelCode;  // not read
    std::optional<DataUser> dataUser;

    bool operator==(const UserLoginResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(UserLoginResponse::DataUser, (), (usernameKvo, usernameKVOE))
BOOST_DESCRIBE_STRUCT(UserLoginResponse, (), (usernameKvo, usernameKVOE, requestId, sourceChannelCode, dataUser))

using UserLoginEnvelope = common::model::BaseResponse<UserLoginResponse>;

}  // namespace marrowgate::infrastructure::client::userlogin::dto::response
