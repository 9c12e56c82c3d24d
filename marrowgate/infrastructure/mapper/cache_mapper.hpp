#pragma once
// Records of the account-list cache from the customer's accounts.
#include "common/model/redis/user_account_redis.hpp"
#include "marrowgate/domain/model/customer_account.hpp"

#include "framework/json/secret.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowgate::infrastructure::mapper {

namespace CacheMapper {
// One record per account, in order, each with the same sid (a view: it must
// outlive the records), customer id (also as username) and one-time
// password, which the record holds in clear.
std::vector<common::model::redis::UserAccountRedis> toUserAccountRedisList(
    const std::vector<domain::model::CustomerAccount>& accounts, std::optional<std::string_view> sid,
    const std::optional<std::string>& customerId, const std::optional<framework::Secret>& otp);

// The clear number beside its partial mask (whatever the application's
// masking setting) and the currency trimmed of every character up to
// U+0020. An absent currency: framework::MissingValueError; the masking
// failures (absent or too short number) pass unchanged.
common::model::redis::UserAccountRedis toUserAccountRedis(const domain::model::CustomerAccount& account,
                                                          std::optional<std::string_view> sid,
                                                          const std::optional<std::string>& customerId,
                                                          const std::optional<framework::Secret>& otp);
}  // namespace CacheMapper

}  // namespace marrowgate::infrastructure::mapper
