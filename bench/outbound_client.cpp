// Load generator for the outbound client through one RestClient.
//
//   bench_outbound_client <url> [threads=8] [seconds=10] [mode=blocking|async]
//
// blocking: `threads` threads each make blocking calls back to back, as
// request workers do. async: `threads` calls are kept in flight on two
// event-loop threads, each completion starting the next call.
//
// Prints one line: "calls/s=<n> client_cpu_us_per_call=<x> errors=<n>",
// where the CPU is this whole process's (user + system) over the run.
#include "framework/client/rest_client.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fc = framework::client;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

bool failed(const fc::Result& r) {
    return std::holds_alternative<fc::ExchangeFailure>(r) || std::holds_alternative<fc::ErrorAnswer>(r);
}

struct Counters {
    std::atomic<bool> stop{false};
    std::atomic<long long> calls{0}, errors{0}, running{0};
};

// One chain of asynchronous calls: each completion starts the next one.
void chain(fc::RestClient& client, Counters& c) {
    if (c.stop.load(std::memory_order_relaxed)) {
        --c.running;
        return;
    }
    client.send_async(client.request("GET"), [&client, &c](fc::Result r) {
        ++c.calls;
        if (failed(r)) ++c.errors;
        chain(client, c);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <url> [threads=8] [seconds=10] [mode=blocking|async]\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    const double seconds = argc > 3 ? std::max(0.1, std::atof(argv[3])) : 10.0;
    const bool async = argc > 4 && std::strcmp(argv[4], "async") == 0;

    try {
        std::vector<std::unique_ptr<boost::asio::io_context>> loops;
        std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards;
        std::vector<std::thread> loop_threads;
        std::atomic<std::size_t> next{0};
        fc::ClientSettings settings;
        if (async) {
            for (int i = 0; i < 2; ++i) {
                loops.push_back(std::make_unique<boost::asio::io_context>(1));
                guards.emplace_back(loops.back()->get_executor());
            }
            for (auto& l : loops) loop_threads.emplace_back([&l] { l->run(); });
            settings.executors = [&] {
                return boost::asio::any_io_executor(loops[next++ % loops.size()]->get_executor());
            };
        }
        fc::RestClient client{url, settings};
        // Warm the pool so connection set-up is not counted as steady-state cost.
        for (int i = 0; i < threads; ++i) client.send(client.request("GET"));

        Counters c;
        std::vector<std::thread> pool;
        const double cpu0 = cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        if (async) {
            c.running = threads;
            for (int i = 0; i < threads; ++i) chain(client, c);
        } else {
            for (int i = 0; i < threads; ++i)
                pool.emplace_back([&] {
                    long long n = 0, bad = 0;
                    while (!c.stop.load(std::memory_order_relaxed)) {
                        auto result = client.send(client.request("GET"));
                        ++n;
                        if (failed(result)) ++bad;
                    }
                    c.calls += n;
                    c.errors += bad;
                });
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const long long n_at_stop = c.calls.load();
        const double cpu_at_stop = cpu_seconds();
        const auto t_at_stop = std::chrono::steady_clock::now();
        c.stop = true;
        for (auto& t : pool) t.join();
        while (c.running.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        guards.clear();
        for (auto& t : loop_threads) t.join();
        // Blocking threads count their calls at the end; chains as they go.
        const long long n = async ? n_at_stop : c.calls.load();
        const double cpu = (async ? cpu_at_stop : cpu_seconds()) - cpu0;
        const double elapsed =
            std::chrono::duration<double>((async ? t_at_stop : std::chrono::steady_clock::now()) - t0).count();
        std::printf("calls/s=%.0f client_cpu_us_per_call=%.2f errors=%lld\n", n / elapsed,
                    n ? cpu * 1e6 / static_cast<double>(n) : 0.0, c.errors.load());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
