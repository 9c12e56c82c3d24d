// downstream-standin: the seven downstream bank services marrowgate calls, on
// one port, with answers scriptable at run time (see standin.hpp).
//
//   downstream-standin [-Dkey=value ...]
//
// Settings (command line, environment, .env, config/application.yml):
//   quarkus.http.port        8090; 0 takes a free port
//   quarkus.http.host        127.0.0.1 (the control endpoint has no login: keep it off the network)
//   quarkus.http.idle-timeout 30s
//   quarkus.log.level        INFO
//   standin.port-file        file that receives the bound port once listening
//   standin.script-file      JSON {"<service>": {script}, ...} applied at start
//   standin.record-limit     requests kept per service (1000; 0 keeps none)
//   standin.event-loops      network threads (0: one per core)
//   quarkus.thread-pool.max-threads, quarkus.thread-pool.keep-alive-time  its worker pool
//
// Control endpoint (services named by marrowgate's client keys):
//   PUT    /_control/<service>   body {"status","body","contentType","delayMs","mode"} -> 204
//   DELETE /_control/<service>   back to the default answer -> 204
//   DELETE /_control             every service back to its default -> 204
//   GET    /_control/requests[?service=<service>]   what was received, oldest first
//   DELETE /_control/requests[?service=<service>]   forget it -> 204
#include "tools/downstream_standin/standin.hpp"

#include "framework/config/config.hpp"
#include "framework/http/server.hpp"
#include "framework/http/worker_pool.hpp"
#include "framework/log/log.hpp"
#include "framework/net/event_loops.hpp"
#include "framework/threads/threads.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace config = framework::config;
namespace standin = tools::downstream_standin;

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

struct Options {
    framework::http::ServerSettings server;
    framework::http::WorkerPoolSettings pool;
    standin::Settings standin;
    std::size_t event_loops = 0;
    std::optional<std::string> port_file;
    std::optional<std::string> script_file;
};

Options read_options(const config::Config& settings) {
    config::Problems problems;
    Options out;
    auto port = settings.get_int32("quarkus.http.port", 8090, problems);
    if (port < 0 || port > 65535)
        problems.unconvertible("quarkus.http.port", std::to_string(port), "a port number (0 to 65535)");
    out.server.port = static_cast<std::uint16_t>(port);
    out.server.host = settings.get_or("quarkus.http.host", "127.0.0.1");
    out.server.idle_timeout = settings.get_duration("quarkus.http.idle-timeout", std::chrono::seconds(30), problems);
    out.server.grace_period = std::chrono::seconds(5);
    out.pool = framework::http::worker_pool_settings(settings, problems);
    auto limit = settings.get_int32("standin.record-limit", 1000, problems);
    if (limit < 0) problems.unconvertible("standin.record-limit", std::to_string(limit), "a count (0 or more)");
    out.standin.record_limit = static_cast<std::size_t>(std::max(limit, 0));
    auto loops = settings.get_int32("standin.event-loops", 0, problems);
    if (loops < 0) problems.unconvertible("standin.event-loops", std::to_string(loops), "a count (0: one per core)");
    out.event_loops = static_cast<std::size_t>(std::max(loops, 0));
    out.port_file = settings.get("standin.port-file");
    out.script_file = settings.get("standin.script-file");
    problems.throw_if_any();
    return out;
}

// Written whole under another name, then renamed: a reader never sees half a number.
void write_port_file(const std::string& file, std::uint16_t port) {
    const std::string partial = file + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << port << "\n";
        if (!out.flush()) throw std::runtime_error("cannot write the port file " + partial);
    }
    std::filesystem::rename(partial, file);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so only the main thread's sigwait takes them.
    sigset_t signals = stop_signals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    framework::threads::Named mainThread("main");  // the process keeps its own name
    const auto log = framework::log::get("tools.downstream_standin.Main");
    try {
        config::Sources sources;
        sources.args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
        sources.packaged_yaml = std::string();  // nothing packaged: built-in defaults only
        const auto settings = config::Config::load(sources);
        const Options options = read_options(settings);
        framework::log::init(settings);

        standin::Standin standin(options.standin);
        if (options.script_file) standin.load_scripts(*options.script_file);

        framework::net::EventLoops loops({.threads = options.event_loops});
        loops.start();
        framework::http::WorkerPool workers{options.pool};
        framework::http::Router router;
        standin.add_routes(router);
        framework::http::Server server(loops, workers, router, options.server);
        server.start();
        if (options.port_file) write_port_file(*options.port_file, server.port());
        log->info("{}", "downstream-standin listening on: http://" + options.server.host + ":" +
                            std::to_string(server.port()));

        int signal = 0;
        while (::sigwait(&signals, &signal) != 0) {
        }
        log->info("{}", std::string("Stopping on signal ") + ::sigabbrev_np(signal));
        standin.stop();
        server.stop();
        workers.stop();
        loops.stop();
        framework::log::shutdown();
        return 0;
    } catch (const std::exception& e) {
        framework::log::error(log, "downstream-standin failed to start", e);
    }
    framework::log::shutdown();
    return 1;
}
