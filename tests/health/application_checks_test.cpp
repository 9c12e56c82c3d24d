/*
 * Builds the liveness and startup checks from small configurations, calls them directly and
 * compares the returned name, status and data, then the log lines they leave. Expected values
 * follow the application name and version settings, with defaults for absent or empty ones. The
 * log test changes the logging level, so it saves the level first and puts it back at the end.
 */
#include "marrowgate/infrastructure/healthcheck/application_checks.hpp"

#include "framework/config/config.hpp"
#include "framework/log/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using framework::config::Config;
using framework::health::CheckResult;
using framework::health::Status;
using marrowgate::infrastructure::healthcheck::ApplicationLivenessCheck;
using marrowgate::infrastructure::healthcheck::ApplicationStartupCheck;

// The returned reference points into result.data, so it is good only while that result lives.
// Callers that pass a temporary have to copy the value or finish with it in the same expression.
const framework::json::Value& member(const CheckResult& result, const std::string& name) {
    for (const auto& [key, value] : result.data)
        if (key == name) return value;
    // Static, so the reference outlives the call. A missing member is recorded as a failure, and
    // the test goes on with this empty value.
    static const framework::json::Value none;
    ADD_FAILURE() << "no data member " << name << " in " << result.name;
    return none;
}

std::int64_t now_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST(ApplicationChecks, NamesComeFromTheSettingsOrTheirDefaults) {
    struct Case {
        Config config;
        std::string application, version;
    };
    // The second case sets both names to empty text and expects the same defaults as the first, so
    // an empty setting counts as absent.
    const Case cases[] = {
        {Config::of({}), "api-application", "unknown"},
        {Config::of({{"quarkus.application.name", ""}, {"quarkus.application.version", ""}}), "api-application",
         "unknown"},
        {Config::of({{"quarkus.application.name", "marrowgate"}, {"quarkus.application.version", "1.0.0"}}),
         "marrowgate", "1.0.0"},
    };
    for (const auto& c : cases) {
        const auto live = ApplicationLivenessCheck(c.config).call();
        EXPECT_EQ(live.name, "API");
        EXPECT_EQ(live.status, Status::Up);
        // An assertion rather than an expectation, because the lines below index the first three
        // entries and would run past a shorter list.
        ASSERT_EQ(live.data.size(), 3u);
        EXPECT_EQ(live.data[0].first, "application");
        EXPECT_EQ(live.data[1].first, "version");
        EXPECT_EQ(live.data[2].first, "timestamp");
        EXPECT_EQ(member(live, "application").as_string(), c.application);
        EXPECT_EQ(member(live, "version").as_string(), c.version);

        const auto started = ApplicationStartupCheck(c.config).call();
        EXPECT_EQ(started.name, "Application Startup");
        EXPECT_EQ(started.status, Status::Up);
        ASSERT_EQ(started.data.size(), 2u);
        EXPECT_EQ(member(started, "application").as_string(), c.application);
        EXPECT_EQ(member(started, "status").as_string(), "Contexto de aplicación (CDI) iniciado.");
    }
}

TEST(ApplicationChecks, LivenessTimestampIsTheCurrentTimeAsAWholeNumber) {
    const ApplicationLivenessCheck check(Config::of({}));
    const auto before = now_millis();
    // Plain auto copies the value before the temporary result is destroyed at the end of the
    // statement; a reference here would dangle.
    const auto first = member(check.call(), "timestamp");
    // Timestamps count whole milliseconds, so two calls in a row could give equal values. The
    // pause makes the strict comparison of second with first hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const auto second = member(check.call(), "timestamp");
    ASSERT_TRUE(first.is_int64());
    ASSERT_TRUE(second.is_int64());
    EXPECT_GE(first.as_int64(), before);
    EXPECT_GT(second.as_int64(), first.as_int64());
    EXPECT_LE(second.as_int64(), now_millis());
}

TEST(ApplicationChecks, StartupLogsAtInfoAndLivenessOnlyAtDebug) {
    const auto config = Config::of({{"quarkus.application.name", "marrowgate"}});
    const ApplicationLivenessCheck live(config);
    const ApplicationStartupCheck started(config);
    const auto level = framework::log::level();
    framework::log::set_level(spdlog::level::info);
    {
        // Each block has its own capture, so the lines counted under one level don't mix with
        // those of the other.
        framework::log::CaptureSink capture;
        (void)live.call();
        (void)started.call();
        const auto lines = capture.lines();
        // Both checks ran at info level, so a single line, shown below to be the startup one,
        // proves that liveness stayed silent.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, spdlog::level::info);
        EXPECT_EQ(lines[0].category, "infrastructure.healthcheck.ApplicationStartupCheck");
        EXPECT_EQ(lines[0].message, "Ejecutando startup health check para marrowgate...");
    }
    framework::log::set_level(spdlog::level::debug);
    {
        framework::log::CaptureSink capture;
        (void)live.call();
        const auto lines = capture.lines("infrastructure.healthcheck.ApplicationLivenessCheck");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, spdlog::level::debug);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(lines[0].message.rfind("Ejecutando liveness health check: ", 0), 0u) << lines[0].message;
        const auto millis = lines[0].message.substr(std::string("Ejecutando liveness health check: ").size());
        // Needed beside the digit test below, which an empty text would pass as well.
        EXPECT_FALSE(millis.empty());
        EXPECT_EQ(millis.find_first_not_of("0123456789"), std::string::npos) << millis;
    }
    framework::log::set_level(level);
}

}  // namespace
