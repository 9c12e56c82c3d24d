// The application's identity keys.
#include "framework/app/settings.hpp"

#include "framework/config/config.hpp"

namespace framework::app {

ApplicationInfo application_info(const framework::config::Config& config) {
    // Neither key is required: with both unset, the start-up log line begins "api-application
    // unknown started in".
    return {.name = config.get_or("quarkus.application.name", "api-application"),
            .version = config.get_or("quarkus.application.version", "unknown")};
}

}  // namespace framework::app
