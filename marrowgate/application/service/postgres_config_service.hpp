#pragma once
// The configuration cache as the evaluation endpoint uses it: every failure is
// logged and absorbed, so a failed read is a miss and a failed write leaves
// the configuration uncached.
// Shared by all worker threads; holds only its repository.
#include "common/helpers/logger_helper.hpp"
#include "common/repository/postgres_redis_repository.hpp"
#include "marrowgate/domain/model/app_configuration.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace marrowgate::application::service {

class PostgresConfigService {
public:
    PostgresConfigService(std::shared_ptr<const common::repository::PostgresRedisRepository> repository,
                          common::helpers::ErrorForm errorForm);

    // `name` is the application name (the header appId, possibly absent).
    std::optional<domain::model::AppConfiguration> findByName(const std::optional<std::string>& name,
                                                              const std::string& requestId) const noexcept;

    // A ttl below 1 is stored as 300 seconds by the repository.
    void savePostgresConfig(const std::optional<std::string>& name, const domain::model::AppConfiguration& config,
                            std::int64_t ttlSeconds, const std::string& requestId) const noexcept;

private:
    std::shared_ptr<const common::repository::PostgresRedisRepository> repository_;
    common::helpers::ErrorForm errorForm_;
};

}  // namespace marrowgate::application::service
