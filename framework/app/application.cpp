#include "framework/app/application.hpp"
#include "framework/app/settings.hpp"

#include "framework/docs/docs.hpp"
#include "framework/http/memory.hpp"
#include "framework/log/log.hpp"
#include "framework/threads/threads.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

namespace framework::app {
namespace {

sigset_t stop_and_dump_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

// Blocked before main, so every thread started later (the log writer, loops,
// workers, pools) inherits the mask and only the main thread's sigwait takes
// these signals: nothing runs in a signal handler.
const bool signals_routed = [] {
    sigset_t set = stop_and_dump_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    framework::threads::install();
    return true;
}();

const framework::log::Logger& log() {
    static const auto logger = framework::log::get("framework.app");
    return logger;
}

void write_out(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Runs the shutdown tasks, last registered first; one failing does not stop the others.
void run_shutdown_tasks(std::vector<std::function<void()>>& tasks) {
    while (!tasks.empty()) {
        auto task = std::move(tasks.back());
        tasks.pop_back();
        try {
            if (task) task();
        } catch (const std::exception& e) {
            framework::log::error(log(), "A shutdown task failed", e);
        }
    }
}

// Waits for a stop signal; SIGQUIT writes the thread dump and waits on.
int wait_for_stop(const std::string& program) {
    sigset_t set = stop_and_dump_signals();
    for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0) continue;
        if (signal == SIGQUIT) {
            write_out(framework::threads::dump(program));
            continue;
        }
        return signal;
    }
}

std::string seconds_since(std::chrono::steady_clock::time_point start) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03llds", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

// Logs the failure being handled as the end of the start.
void log_start_failure() {
    try {
        throw;
    } catch (const std::exception& e) {
        framework::log::error(log(), "Failed to start application", e);
    } catch (...) {
        log()->error("{}", "Failed to start application: unknown failure");
    }
}

}  // namespace

int run(int argc, char** argv, const Service& service) {
    (void)signals_routed;
    framework::http::return_large_blocks_when_freed();
    const auto started_at = std::chrono::steady_clock::now();
    std::vector<std::function<void()>> shutdown_tasks;
    try {
        sigset_t set = stop_and_dump_signals();
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);

        // 1. Settings, read and checked: nothing starts or connects with refused settings.
        framework::config::Sources sources;
        sources.args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
        const auto config = framework::config::Config::load(sources);
        framework::config::Problems problems;
        auto listener = framework::http::server_settings(config, problems);
        auto pool = framework::http::worker_pool_settings(config, problems);
        listener.grace_period = service.grace;
        if (service.settings) {
            Settings settings{.config = config, .problems = problems};
            service.settings(settings);
        }
        problems.throw_if_any();
        // 2. Logging.
        framework::log::init(config);
        // 3, 4. Event loops and workers.
        framework::net::EventLoops loops;
        loops.start();
        framework::http::WorkerPool workers{pool};
        framework::health::Registry health;
        framework::http::Router router;
        Startup startup{.config = config,
                        .loops = loops,
                        .workers = workers,
                        .health = health,
                        .router = router,
                        .problems = problems,
                        .shutdown_tasks = shutdown_tasks};
        // Shutdown tasks are registered from here on. A failure runs them in
        // this scope, as the orderly stop does: what they may use (the
        // settings, loops, workers, the start-up's other objects) is still there.
        try {
            auto step = [&](const Step& callback) {
                if (callback) callback(startup);
            };
            // 5. Pools, 6. health checks; any problem of a setting read since step 1 in one report.
            step(service.pools);
            step(service.health);
            problems.throw_if_any();
            // 7. Routes: the framework's own, then the service's with its filters and exception handling.
            framework::health::add_routes(router, health, framework::http::non_application_root(config));
            framework::docs::add_routes(router, framework::docs::settings_from(config));
            step(service.routes);
            // 8. The listener, last.
            framework::http::Server server(loops, workers, router, listener);
            server.start();
            const auto info = application_info(config);
            log()->info("{}", info.name + " " + info.version + " started in " + seconds_since(started_at) +
                                  ". Listening on: http://" + listener.host + ":" + std::to_string(server.port()));

            int signal = wait_for_stop(service.name);
            const auto stopping_at = std::chrono::steady_clock::now();
            log()->info("{}", std::string("Stopping on signal ") + ::sigabbrev_np(signal));
            server.stop();
            // A request still on a worker past the grace period (or queued for one)
            // may use what the shutdown tasks close: let the workers end first.
            workers.stop();
            run_shutdown_tasks(shutdown_tasks);
            loops.stop();
            log()->info("{}", service.name + " stopped in " + seconds_since(stopping_at));
            framework::log::shutdown();
            return 0;
        } catch (...) {
            log_start_failure();  // the listener, if it opened, has closed
            workers.stop();
            run_shutdown_tasks(shutdown_tasks);
        }
    } catch (...) {
        log_start_failure();  // before any shutdown task was registered
    }
    framework::log::shutdown();
    return 1;
}

}  // namespace framework::app
