// Resident memory kept by failures logged with their stack: THREADS threads
// (default 48) together raise and log COUNT (default 10,000) framework
// failures with a cause, each one on its own console line with the stack, the
// console sent to /dev/null. Prints the resident size before, right after and
// once the threads have ended.
//   usage: bench_traced_error_memory [count] [threads]
#include "framework/error.hpp"
#include "framework/failures.hpp"
#include "framework/log/log.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

long rss_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

[[gnu::noinline]] void read_settings(int n) {
    try {
        throw std::runtime_error("unreadable settings " + std::to_string(n));
    } catch (...) {
        throw framework::GeneralError("Error reading the stored settings", std::current_exception());
    }
}

[[gnu::noinline]] void evaluate(int n) { read_settings(n); }

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int threads_n = argc > 2 ? std::atoi(argv[2]) : 48;
    if (!std::freopen("/dev/null", "w", stdout)) return 2;
    const auto log = framework::log::get("application.usecase.Evaluate");
    log->info("{}", "warm-up");
    framework::log::flush();
    const long before = rss_kib();

    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_n; ++t)
        threads.emplace_back([&, t] {
            framework::log::set_thread_name("executor-thread-" + std::to_string(t + 1));
            for (int n; (n = next.fetch_add(1)) < count;) {
                try {
                    evaluate(n);
                } catch (const std::exception& e) {
                    framework::log::error(log, "Error al evaluar", e);
                }
            }
            framework::log::flush();
        });
    for (auto& t : threads) t.join();
    const long after = rss_kib();
    std::fprintf(stderr, "%d failures logged from %d threads: RSS %.1f MB before, %.1f MB after (+%.1f MB)\n", count,
                 threads_n, before / 1024.0, after / 1024.0, (after - before) / 1024.0);
    framework::log::shutdown();
    return 0;
}
