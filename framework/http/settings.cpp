// The listener's setting keys.
#include "framework/config/config.hpp"
#include "framework/http/server.hpp"

#include <cstdint>

namespace framework::http {

ServerSettings server_settings(const framework::config::Config& config, framework::config::Problems& problems) {
    // Fields that are given no key below, such as request_timeout and max_body_bytes, keep the
    // defaults of the struct.
    ServerSettings settings;
    auto port = config.get_int32("quarkus.http.port", 8080, problems);
    // A bad value goes to the report and reading carries on, so one start can name several wrong
    // keys. Port 0 passes, as it asks for any free port.
    if (port < 0 || port > 65535)
        problems.unconvertible("quarkus.http.port", std::to_string(port), "a port number (0 to 65535)");
    settings.port = static_cast<std::uint16_t>(port);
    settings.idle_timeout = config.get_duration("quarkus.http.idle-timeout", std::chrono::seconds(30), problems);
    auto connections = config.get_int32("quarkus.http.limits.max-connections", 10000, problems);
    if (connections < 1)
        problems.unconvertible("quarkus.http.limits.max-connections", std::to_string(connections), "a positive number");
    // The floor of 1 matters after the report too: 0 would mean no limit, and a negative number
    // cast to an unsigned type would become a huge one.
    settings.max_connections = static_cast<std::size_t>(connections < 1 ? 1 : connections);
    auto body_bytes =
        config.get_int64("framework.http.limits.max-buffered-body-bytes", std::int64_t{1} << 30, problems);
    if (body_bytes < 1)
        problems.unconvertible("framework.http.limits.max-buffered-body-bytes", std::to_string(body_bytes),
                               "a positive number of bytes");
    // Same floor, so -5 gives a limit of 1 byte and not one near the top of size_t.
    settings.max_buffered_body_bytes = static_cast<std::size_t>(body_bytes < 1 ? 1 : body_bytes);
    settings.backlog = config.get_int32("quarkus.http.accept-backlog", -1, problems);  // -1: the system's maximum
    return settings;
}

std::string non_application_root(const framework::config::Config& config) {
    return config.get_or("quarkus.http.non-application-root-path", "/q");
}

}  // namespace framework::http
