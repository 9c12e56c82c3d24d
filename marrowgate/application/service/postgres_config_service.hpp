#pragma once
// The configuration cache as the evaluation endpoint uses it: every failure is
// logged and absorbed, so a failed read is a miss and a failed write leaves
// the configuration uncached.
// Shared by all worker threads; holds only a reference to its repository,
// which outlives it. Its operations are virtual so the endpoint's tests can
// put a stand-in in its place.
#include "common/repository/postgres_redis_repository.hpp"
#include "marrowgate/domain/model/app_configuration.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace marrowgate::application::service {

class PostgresConfigService {
public:
    explicit PostgresConfigService(const common::repository::PostgresRedisRepository& repository)
        : repository_(repository) {}
    virtual ~PostgresConfigService() = default;
    PostgresConfigService(const PostgresConfigService&) = delete;
    PostgresConfigService& operator=(const PostgresConfigService&) = delete;

    // `name` is the application name (the header appId, possibly absent).
    virtual std::optional<domain::model::AppConfiguration> findByName(const std::optional<std::string>& name,
                                                                      const std::string& requestId) const noexcept;

    // A ttl below 1 is stored as 300 seconds by the repository.
    virtual void savePostgresConfig(const std::optional<std::string>& name,
                                    const domain::model::AppConfiguration& config, std::int64_t ttlSeconds,
                                    const std::string& requestId) const noexcept;

private:
    const common::repository::PostgresRedisRepository& repository_;
};

}  // namespace marrowgate::application::service
