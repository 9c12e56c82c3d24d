#pragma once
// Best-effort write of a customer's account list to the account-list cache:
// it logs every failure and never raises one.
// Shared by all worker threads; holds only a reference to its repository, which outlives it.
#include "common/model/redis/user_account_redis.hpp"
#include "common/repository/user_account_redis_repository.hpp"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace marrowgate::application::service {

class AccountService {
public:
    explicit AccountService(const common::repository::UserAccountRedisRepository& repository)
        : repository_(repository) {}

    void saveAccounts(const std::string& requestId, const std::string& sid,
                      const std::vector<common::model::redis::UserAccountRedis>& accounts,
                      std::int64_t ttlSeconds) const noexcept;

    // The error line of a failed write; also used when the records could not even be built.
    void reportFailure(const std::string& requestId, const std::string& sid,
                       const std::exception* failure) const noexcept;

private:
    const common::repository::UserAccountRedisRepository& repository_;
};

}  // namespace marrowgate::application::service
