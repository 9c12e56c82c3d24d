#include "common/healthcheck/application_checks.hpp"

#include "framework/app/settings.hpp"
#include "framework/log/log.hpp"

#include <chrono>
#include <cstdint>

namespace common::healthcheck {
namespace {

// Wall-clock time, so successive values can go backwards if the system clock is set back.
std::int64_t now_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

ApplicationLivenessCheck::ApplicationLivenessCheck(const framework::config::Config& config)
    : applicationName(framework::app::application_info(config).name),
      applicationVersion(framework::app::application_info(config).version) {}

framework::health::CheckResult ApplicationLivenessCheck::call() const {
    static const auto log = framework::log::get("infrastructure.healthcheck.ApplicationLivenessCheck");
    framework::log::debug(log, [] { return "Ejecutando liveness health check: " + std::to_string(now_millis()); });
    return {.name = "API",
            .status = framework::health::Status::Up,
            .data = {{"application", framework::json::Value(applicationName)},
                     {"version", framework::json::Value(applicationVersion)},
                     {"timestamp", framework::json::Value(now_millis())}}};
}

ApplicationStartupCheck::ApplicationStartupCheck(const framework::config::Config& config)
    : applicationName(framework::app::application_info(config).name) {}

framework::health::CheckResult ApplicationStartupCheck::call() const {
    static const auto log = framework::log::get("infrastructure.healthcheck.ApplicationStartupCheck");
    log->info("{}", "Ejecutando startup health check para " + applicationName + "...");
    return {.name = "Application Startup",
            .status = framework::health::Status::Up,
            .data = {{"application", framework::json::Value(applicationName)},
                     {"status", framework::json::Value(std::string("Contexto de aplicación (CDI) iniciado."))}}};
}

void addApplicationChecks(framework::health::Registry& health, const framework::config::Config& config) {
    health.add({.kind = framework::health::Kind::Liveness,
                .call = [check = ApplicationLivenessCheck(config)] { return check.call(); },
                .name = "API"});
    health.add({.kind = framework::health::Kind::Startup,
                .call = [check = ApplicationStartupCheck(config)] { return check.call(); },
                .name = "Application Startup"});
}

}  // namespace common::healthcheck
