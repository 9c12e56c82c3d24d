// Load generator for the outbound client: blocking calls from several
// threads through one RestClient, as request workers make them.
//
//   bench_outbound_client <url> [threads=8] [seconds=10]
//
// Prints one line: "calls/s=<n> client_cpu_us_per_call=<x> errors=<n>",
// where the CPU is this whole process's (user + system) over the run.
#include "framework/client/rest_client.hpp"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <url> [threads=8] [seconds=10]\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    const double seconds = argc > 3 ? std::max(0.1, std::atof(argv[3])) : 10.0;

    try {
        framework::client::RestClient client{url};
        // Warm the pool so connection set-up is not counted as steady-state cost.
        for (int i = 0; i < threads; ++i) client.send(client.request("GET"));

        std::atomic<bool> stop{false};
        std::atomic<long long> calls{0}, errors{0};
        std::vector<std::thread> pool;
        const double cpu0 = cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < threads; ++i)
            pool.emplace_back([&] {
                long long n = 0, bad = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    auto result = client.send(client.request("GET"));
                    ++n;
                    if (std::holds_alternative<framework::client::ExchangeFailure>(result) ||
                        std::holds_alternative<framework::client::ErrorAnswer>(result))
                        ++bad;
                }
                calls += n;
                errors += bad;
            });
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
        for (auto& t : pool) t.join();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpu_seconds() - cpu0;
        const long long n = calls.load();
        std::printf("calls/s=%.0f client_cpu_us_per_call=%.2f errors=%lld\n", n / elapsed,
                    n ? cpu * 1e6 / static_cast<double>(n) : 0.0, errors.load());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
