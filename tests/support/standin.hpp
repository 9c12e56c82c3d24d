#pragma once
// The downstream stand-in (tools/downstream_standin) as a child process for
// tests: it serves the seven downstream services marrowgate calls on one free
// loopback port; tests script each service and read back what it received.
//
//   tests::support::Standin standin;                       // started, port known
//   auto args = standin.marrowgate_settings();             // -Dquarkus.rest-client.<key>.url=...
//   standin.script("otp", {.status = 403});
//   standin.script("validate-profile", {.delayMs = 500, .mode = "close"});
//   ... run marrowgate against it ...
//   auto seen = standin.requests("user-login");            // oldest first
//   EXPECT_EQ(seen.at(0).header("appId"), "MARROWGATE");
//   standin.reset();                                       // every service back to its default
//
// The child runs in its own temporary folder and gets SIGKILL when the thread
// that started it ends, so none outlives a crashed test: start it from the
// test's main thread (fixture, SetUpTestSuite). Failures of the control calls
// throw std::runtime_error with the stand-in's answer (after stop(): "stand-in: stopped").
#include "tools/downstream_standin/wire.hpp"

#include <sys/types.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::client {
class RestClient;
}  // namespace framework::client

namespace tests::support {

using StandinScript = tools::downstream_standin::Script;
using StandinRequest = tools::downstream_standin::Received;

struct StandinOptions {
    std::vector<std::string> settings;   // extra "-Dkey=value" options
    std::optional<std::string> scripts;  // JSON text {"<service>": {script}, ...} loaded at start
};

class Standin {
public:
    explicit Standin(StandinOptions options = {});
    ~Standin();  // stop()
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    unsigned short port() const { return port_; }
    std::string base_url() const;  // "http://127.0.0.1:P"
    // A service's URL as marrowgate configures it, e.g. url("otp") ends in "/security/otp/validate".
    std::string url(std::string_view service) const;
    // "-Dquarkus.rest-client.<key>.url=<url>" for each of the seven services.
    std::vector<std::string> marrowgate_settings() const;

    void script(std::string_view service, const StandinScript& script);
    void reset(std::string_view service);  // that service back to its default answer
    void reset();                          // every service
    // What the service (or, with none named, every service) received, oldest first.
    std::vector<StandinRequest> requests(std::string_view service = {}) const;
    void clear_requests(std::string_view service = {});

    // SIGTERM and wait; idempotent.
    void stop();
    bool running() const { return pid_ > 0; }
    // The program's output so far (its log lines).
    std::string output() const;

private:
    std::string dir_;
    pid_t pid_ = -1;
    unsigned short port_ = 0;
    std::unique_ptr<framework::client::RestClient> control_;
};

// Path of the built program.
std::string standin_program();

}  // namespace tests::support
