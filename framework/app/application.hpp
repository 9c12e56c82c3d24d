#pragma once
// Runs a service from its settings to its orderly stop.
//
//   int main(int argc, char** argv) {
//       framework::threads::Named mainThread("main");  // once, before the first line
//       framework::log::get("Main")->info("{}", "Running marrowgate...");
//       Settings settings;                     // the program's own settings
//       std::optional<Components> components;  // the program's components, one value
//       return framework::app::run(argc, argv, {
//           .name = "marrowgate",
//           .settings = [&](framework::app::Settings& s) { settings = readSettings(s.config, s.problems); },
//           .pools = [&](framework::app::Startup& s) {
//               components.emplace(std::move(settings), s.config, s.loops);
//               s.on_shutdown([&components] { components.reset(); });
//               s.health.add(components->database.readiness_check());
//           },
//           .health = [](framework::app::Startup& s) {
//               s.health.add({.kind = framework::health::Kind::Liveness,
//                             .call = [check = ApplicationLivenessCheck(s.config)] { return check.call(); },
//                             .name = "API"});
//           },
//           .routes = [&](framework::app::Startup& s) {
//               addRoutes(s.router, components->customerResource, components->appConfigResource,
//                         components->exceptionHandlers);
//           },
//       });
//   }
//
// Start-up order: settings read and checked (the listener's and the
// service's `settings` step, typed groups included: every problem reported at
// once, before anything starts or connects), logging, event loops, workers,
// pools, health checks, routes with the framework's health and document
// routes, and the HTTP listener last. A failure anywhere is logged and `run`
// returns 1 without the listener ever opening. Problems recorded in the
// `pools` and `health` steps are reported together after `health`.
//
// The program names its main thread "main" (framework::threads::Named) before
// its first line, so every line of the main thread shows "main", as does the
// thread dump; the process keeps the program's name for the system (ps, top,
// pgrep).
//
// Stop: SIGTERM, SIGINT and SIGHUP stop accepting, let requests in flight end
// within `grace` (then close their connections), wait for the workers to end
// what they run, run the shutdown tasks (last registered first), flush the
// log and make `run` return 0. A failed start runs the tasks registered so
// far. SIGQUIT writes every thread's name, state and stack to standard output
// and the service keeps serving. These four signals are blocked in every
// thread from before `main` (linking this file does it) and taken by the main
// thread with sigwait: no work runs in a signal handler.
#include "framework/config/config.hpp"
#include "framework/health/registry.hpp"
#include "framework/http/router.hpp"
#include "framework/http/server.hpp"
#include "framework/http/worker_pool.hpp"
#include "framework/net/event_loops.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace framework::app {

// What the service's start-up callbacks get to work with. Every reference
// stays valid until `run` returns.
struct Startup {
    const framework::config::Config& config;
    framework::net::EventLoops& loops;
    framework::http::WorkerPool& workers;
    framework::health::Registry& health;
    framework::http::Router& router;
    // Problems of settings read after the `settings` step; checked once the
    // `health` callback returns.
    framework::config::Problems& problems;
    // Tasks run at the orderly stop, after the last request, last registered first.
    std::vector<std::function<void()>>& shutdown_tasks;

    void on_shutdown(std::function<void()> task) { shutdown_tasks.push_back(std::move(task)); }
};

using Step = std::function<void(Startup&)>;

// What the `settings` step gets: the settings, and where their problems go.
struct Settings {
    const framework::config::Config& config;
    framework::config::Problems& problems;
};

struct Service {
    std::string name;  // shown in the thread dump's heading
    // Reads and checks every setting of the service (pools, typed groups...);
    // nothing has started yet. Its problems and the listener's end the start.
    std::function<void(Settings&)> settings;
    Step pools;                               // database pool, Redis client (and their readiness checks)
    Step health;                              // the service's own health checks
    Step routes;                              // routes, filters, exception handling; last before the listener
    std::chrono::milliseconds grace{10'000};  // longest wait for requests in flight at stop
};

// Runs the service with the program's arguments ("-Dkey=value" options) and
// returns the process exit status: 0 after an orderly stop, 1 when the start failed.
int run(int argc, char** argv, const Service& service);

}  // namespace framework::app
