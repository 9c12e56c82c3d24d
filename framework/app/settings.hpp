#pragma once
// The application's name and version as the settings give them.
#include <string>

namespace framework::config {
class Config;
}  // namespace framework::config

namespace framework::app {

struct ApplicationInfo {
    std::string name;     // "api-application" when unset
    std::string version;  // "unknown" when unset
};

ApplicationInfo application_info(const framework::config::Config& config);

}  // namespace framework::app
