#pragma once
// The health checks both services register: liveness ("API") and start-up
// ("Application Startup"). Immutable after construction; any thread.
#include "framework/config/config.hpp"
#include "framework/health/check.hpp"
#include "framework/health/registry.hpp"

#include <string>

namespace common::healthcheck {

class ApplicationLivenessCheck {
public:
    explicit ApplicationLivenessCheck(const framework::config::Config& config);
    framework::health::CheckResult call() const;

    const std::string applicationName;
    const std::string applicationVersion;
};

class ApplicationStartupCheck {
public:
    explicit ApplicationStartupCheck(const framework::config::Config& config);
    framework::health::CheckResult call() const;

    const std::string applicationName;
};

// Registers both, as liveness "API" and start-up "Application Startup".
void addApplicationChecks(framework::health::Registry& health, const framework::config::Config& config);

}  // namespace common::healthcheck
