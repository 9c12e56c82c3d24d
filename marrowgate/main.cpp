// marrowgate: the business service.
#include "common/helpers/logger_helper.hpp"
#include "framework/app/application.hpp"
#include "framework/log/log.hpp"
#include "framework/pg/pg.hpp"
#include "framework/redis/redis.hpp"
#include "framework/threads/threads.hpp"
#include "marrowgate/infrastructure/config/groups.hpp"
#include "marrowgate/infrastructure/healthcheck/application_checks.hpp"

#include <memory>
#include <optional>

namespace cfg = marrowgate::infrastructure::config;
namespace hc = marrowgate::infrastructure::healthcheck;

namespace {

// The shared components of the process, created during start-up.
struct Components {
    std::optional<framework::pg::PgOptions> databaseOptions;
    std::optional<framework::redis::RedisOptions> redisOptions;
    std::unique_ptr<framework::pg::PgPool> database;
    std::unique_ptr<framework::redis::RedisPool> redis;
    std::optional<hc::ApplicationLivenessCheck> liveness;
    std::optional<hc::ApplicationStartupCheck> startup;
    std::optional<cfg::AccountAvailabilityConfig> accountAvailability;
    std::optional<cfg::AvailabilityKvoConfig> availabilityKvo;
    std::optional<cfg::DomainConfig> domain;
    std::optional<cfg::OtpConfig> otp;
    std::optional<cfg::RegisterSecurityConfig> registerSecurity;
    std::int64_t redisExpiration = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // "main" in log lines; the process keeps its own name for ps and pgrep.
    framework::threads::Named mainThread("main");
    framework::log::get("Main")->info("{}", "Running marrowgate...");

    Components c;
    return framework::app::run(argc, argv, {
        .name = "marrowgate",
        // Every setting is read and checked before any pool opens a connection.
        .settings =
            [&c](framework::app::Settings& s) {
                c.databaseOptions = framework::pg::pg_options(s.config, s.problems);
                c.redisOptions = framework::redis::redis_options(s.config, s.problems);
                c.accountAvailability = s.config.group<cfg::AccountAvailabilityConfig>(s.problems);
                c.availabilityKvo = s.config.group<cfg::AvailabilityKvoConfig>(s.problems);
                c.domain = s.config.group<cfg::DomainConfig>(s.problems);
                c.otp = s.config.group<cfg::OtpConfig>(s.problems);
                c.registerSecurity = s.config.group<cfg::RegisterSecurityConfig>(s.problems);
                c.redisExpiration = s.config.get_int64("app.redis.expiration", s.problems).value_or(0);
            },
        .pools =
            [&c](framework::app::Startup& s) {
                c.database = std::make_unique<framework::pg::PgPool>(std::move(*c.databaseOptions));
                c.redis = std::make_unique<framework::redis::RedisPool>(std::move(*c.redisOptions));
                s.health.add(c.database->readiness_check());
                s.health.add(c.redis->readiness_check());
                s.on_shutdown([&c] {
                    c.redis.reset();
                    c.database.reset();
                });
            },
        .health =
            [&c](framework::app::Startup& s) {
                c.liveness.emplace(s.config);
                c.startup.emplace(s.config);
                s.health.add({.kind = framework::health::Kind::Liveness,
                              .call = [&c] { return c.liveness->call(); },
                              .name = "API"});
                s.health.add({.kind = framework::health::Kind::Startup,
                              .call = [&c] { return c.startup->call(); },
                              .name = "Application Startup"});
            },
        .groups = [](framework::app::Startup&) {},  // read with the settings, before the pools
        .routes = [](framework::app::Startup&) {},
        .started = [](framework::app::Startup&) {},
    });
}
