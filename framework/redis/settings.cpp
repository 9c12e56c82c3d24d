/*
 * Builds the Redis client's options from configuration, keeping the struct's default where a
 * setting is absent or unusable. Bad values go into `problems` instead of being thrown, so one
 * pass can report several of them.
 */
#include "framework/config/config.hpp"
#include "framework/pool/secrets.hpp"
#include "framework/redis/redis.hpp"

namespace framework::redis {

namespace {

std::size_t size_setting(const framework::config::Config& config, std::string_view key, std::size_t fallback,
                         framework::config::Problems& problems) {
    auto value = config.get_int32(key, static_cast<std::int32_t>(fallback), problems);
    // Zero passes as a valid count; -1 is recorded as a problem and the fallback stays, so the
    // cast below never wraps a negative into a huge size.
    if (value < 0) {
        problems.unconvertible(key, std::to_string(value), "a count");
        return fallback;
    }
    return static_cast<std::size_t>(value);
}

}  // namespace

RedisOptions redis_options(const framework::config::Config& config, framework::config::Problems& problems) {
    RedisOptions o;
    if (auto hosts = config.require("quarkus.redis.hosts", problems)) {
        o.hosts = *hosts;
        // A URL the pool could not use is one more line of the start-up report, not a later failure.
        try {
            (void)parse_redis_url(o.hosts);
        } catch (const ConnectionError&) {
            // The rejected URL goes into the report masked, since it may hold a password.
            problems.unconvertible("quarkus.redis.hosts", framework::pool::mask_url(o.hosts),
                                   "a Redis URL such as redis://host:6379");
        }
    }
    o.password = config.get("quarkus.redis.password");
    o.timeout = config.get_duration("quarkus.redis.timeout", o.timeout, problems);
    o.max_pool_size = size_setting(config, "quarkus.redis.max-pool-size", o.max_pool_size, problems);
    o.max_pool_waiting = size_setting(config, "quarkus.redis.max-pool-waiting", o.max_pool_waiting, problems);
    return o;
}

}  // namespace framework::redis
