/*
 * Reads the data source settings into PgOptions and records unusable values as problems instead of
 * throwing, so that one pass can report several of them.
 */
#include "framework/config/config.hpp"
#include "framework/pg/pg.hpp"
#include "framework/pool/secrets.hpp"

namespace framework::pg {

namespace {

// A negative count is recorded and replaced by the fallback: a min-size of -1 gives 4. Without the
// check, the cast to an unsigned type would turn it into a huge number.
std::size_t size_setting(const framework::config::Config& config, std::string_view key, std::size_t fallback,
                         framework::config::Problems& problems) {
    auto value = config.get_int32(key, static_cast<std::int32_t>(fallback), problems);
    if (value < 0) {
        problems.unconvertible(key, std::to_string(value), "a count of connections");
        return fallback;
    }
    return static_cast<std::size_t>(value);
}

}  // namespace

PgOptions pg_options(const framework::config::Config& config, framework::config::Problems& problems) {
    PgOptions o;
    if (auto url = config.require("quarkus.datasource.jdbc.url", problems)) {
        o.jdbc_url = *url;
        // A URL the pool could not use is one more line of the start-up report, not a later failure.
        try {
            (void)parse_jdbc_url(o.jdbc_url);
        } catch (const ConnectionError&) {
            // The URL may carry a password, so the report gets it through mask_url.
            problems.unconvertible("quarkus.datasource.jdbc.url", framework::pool::mask_url(o.jdbc_url),
                                   "a JDBC URL such as jdbc:postgresql://host:5433/database");
        }
    }
    // Both are optional: when unset, PgPool keeps the user and password found in the URL.
    o.username = config.get("quarkus.datasource.username");
    o.password = config.get("quarkus.datasource.password");
    const std::string p = "quarkus.datasource.jdbc.";
    // Each field's current value serves as its fallback, so the defaults live only in PgOptions.
    // The sizes are not compared here; the PgPool constructor caps min and initial at the maximum.
    o.min_size = size_setting(config, p + "min-size", o.min_size, problems);
    o.max_size = size_setting(config, p + "max-size", o.max_size, problems);
    o.initial_size = size_setting(config, p + "initial-size", o.initial_size, problems);
    o.acquisition_timeout = config.get_duration(p + "acquisition-timeout", o.acquisition_timeout, problems);
    o.idle_removal_interval = config.get_duration(p + "idle-removal-interval", o.idle_removal_interval, problems);
    o.max_lifetime = config.get_duration(p + "max-lifetime", o.max_lifetime, problems);
    o.background_validation_interval =
        config.get_duration(p + "background-validation-interval", o.background_validation_interval, problems);
    o.validation_query = config.get_or(p + "validation-query", o.validation_query);
    return o;
}

}  // namespace framework::pg
