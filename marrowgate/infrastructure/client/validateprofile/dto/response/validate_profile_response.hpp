#pragma once
// Answer of the customer-profile check. A member the answer leaves out keeps
// its starting value (false, empty texts, no data); one given as null has no
// value at all. `data` is kept as the answer's JSON tree, number kinds included.
#include "framework/json/json.hpp"

#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::validateprofile::dto::response {

struct ValidateProfileResponse {
    std::optional<bool> hasError = false;
    std::optional<std::string> errorMessage = std::string();
    std::optional<std::string> errorCode = std::string();
    framework::json::Value data{};

    bool operator==(const ValidateProfileResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(ValidateProfileResponse, (), (hasError, errorMessage, errorCode, data))

}  // namespace marrowgate::infrastructure::client::validateprofile::dto::response
