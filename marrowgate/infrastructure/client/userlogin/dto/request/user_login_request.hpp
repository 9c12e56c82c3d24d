/*
 * Defines the nested records that form the login request body and describes their members to
 * Boost.Describe, so generic code can walk them.
 */
#pragma once
// Body of the user-login call (harrowind). Immutable once built; every member
// is written, an absent one as null.
#include "framework/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::infrastructure::client::userlogin::dto::request {

// The mapper fills these records with designated initializers, so the members must stay in the
// order used there or it no longer compiles.
struct UserLoginRequest {
    struct DataUser {
        std::optional<std::string> customerId;
        std::optional<std::string> customerIdType;

        static constexpr std::string_view text_name = "UserLoginRequest.DataUser";
        bool operator==(const DataUser&) const = default;
    };
    struct DataRequest {
        std::optional<std::string> requestId;
        std::optional<std::string> sourceChannelCode;
        std::optional<DataUser> dataUser;

        static constexpr std::string_view text_name = "UserLoginRequest.DataRequest";
        bool operator==(const DataRequest&) const = default;
    };

    std::optional<DataRequest> dataRequest;

    bool operator==(const UserLoginRequest&) const = default;
};
// Each record is described separately and by hand. A member added above but not listed here still
// takes part in operator==, yet stays invisible to code that walks the described members.
BOOST_DESCRIBE_STRUCT(UserLoginRequest::DataUser, (), (customerId, customerIdType))
BOOST_DESCRIBE_STRUCT(UserLoginRequest::DataRequest, (), (requestId, sourceChannelCode, dataUser))
BOOST_DESCRIBE_STRUCT(UserLoginRequest, (), (dataRequest))

}  // namespace marrowgate::infrastructure::client::userlogin::dto::request
