#pragma once
// One account of a customer's list in the account-list cache. Other programs
// of the bank read the stored JSON: member names and order are theirs.
// Mutable; no value equality and no text form. Written, never read: `sid`
// views the request context's redisKey, which may be large and is the same
// for every record of a list, so the records and their JSON share it.
#include "framework/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace common::model::redis {

struct UserAccountRedis {
    std::optional<std::string_view> sid;    // the request context's redisKey, which outlives the record
    std::optional<std::string> customerId;  // customer id type followed by customer id
    std::optional<std::string> clearAccount;
    std::optional<std::string> maskedAccount;
    std::optional<std::string> currency;  // trimmed of characters up to U+0020
    std::optional<std::string> accountType;
    std::optional<std::string> otp;       // the request's one-time password, if any, in clear
    std::optional<std::string> username;  // the same value as customerId
};
BOOST_DESCRIBE_STRUCT(UserAccountRedis, (),
                      (sid, customerId, clearAccount, maskedAccount, currency, accountType, otp, username))

}  // namespace common::model::redis
