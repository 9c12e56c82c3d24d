#pragma once
// The service's own health checks: liveness ("API") and start-up ("Application Startup").
#include "framework/config/config.hpp"
#include "framework/health/check.hpp"

#include <string>

namespace marrowgate::infrastructure::healthcheck {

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

}  // namespace marrowgate::infrastructure::healthcheck
