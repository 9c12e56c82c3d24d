/*
 * Defines the flat profile request body, whose three members may each be absent.
 */
#pragma once
// Body of the customer-profile check (sedgecombe). Immutable once built.
#include "framework/json/json.hpp"

#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::validateprofile::dto::request {

struct ValidateProfileRequest {
    std::optional<std::string> customerId;
    std::optional<std::string> ipAddress;
    std::optional<std::string> hash;

    bool operator==(const ValidateProfileRequest&) const = default;
};
// Keep this list in step with the struct, since code that walks described members sees only these
// names.
BOOST_DESCRIBE_STRUCT(ValidateProfileRequest, (), (customerId, ipAddress, hash))

}  // namespace marrowgate::infrastructure::client::validateprofile::dto::request
