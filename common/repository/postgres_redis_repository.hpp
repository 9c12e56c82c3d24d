#pragma once
// Configuration cache: one Redis string per channel application holding its
// configuration as JSON, under "PostgreConfig:" + name, with an expiry.
#include "common/model/postgres/customer_account_postgres_config.hpp"
#include "framework/redis/redis.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common::repository {

class PostgresRedisRepository {
public:
    // The client (the Redis pool, or a test's stand-in) must outlive the repository.
    explicit PostgresRedisRepository(framework::redis::RedisClient& redis) : redis_(redis) {}

    // Empty when there is no entry. A stored text that is not the cached shape:
    // framework::GeneralError("Error deserializando PostgreConfig desde Redis")
    // with the cause; the JSON literal null: framework::MissingValueError.
    // Redis failures pass unchanged. Logs nothing.
    std::optional<model::postgres::CustomerAccountPostgresConfig> findByName(
        std::optional<std::string_view> name) const;

    // Replaces the entry; a ttl below 1 second becomes 300. A JSON writing
    // failure: framework::GeneralError("Error serializando PostgreConfig para
    // guardar en Redis") with the cause, nothing stored.
    void save(std::optional<std::string_view> name, const model::postgres::CustomerAccountPostgresConfig& config,
              std::int64_t ttlSeconds) const;

    // "PostgreConfig:" + name; an absent name is written "null".
    static std::string key(std::optional<std::string_view> name);

private:
    framework::redis::RedisClient& redis_;
};

}  // namespace common::repository
