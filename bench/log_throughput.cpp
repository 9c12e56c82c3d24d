// Cost of an INFO line to the caller, with the console sent to /dev/null
// (or to the file named by LOG_BENCH_OUT), from one and from several threads.
// The service's target is ~100k lines/s without logging holding it back.
#include "framework/log/log.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void info_lines(benchmark::State& state) {
    static const auto logger = framework::log::get("infrastructure.interceptor.LoggingFilter");
    if (state.thread_index() == 0) framework::log::set_thread_name("executor-thread-1");
    const std::string text = "[7f3c9a2e-1b4d-4e8f-9a6b-3c2d1e0f4a5b] Request: POST /customer/position/evaluate";
    for (auto _ : state) logger->info("{}", text);
    if (state.thread_index() == 0) framework::log::flush();  // the writer keeps up, or the figure says so
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(info_lines)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void debug_lines_at_info(benchmark::State& state) {
    static const auto logger = framework::log::get("application.usecase.Evaluate");
    for (auto _ : state) logger->debug("{}", "not written");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(debug_lines_at_info)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const char* out = std::getenv("LOG_BENCH_OUT");
    if (!std::freopen(out ? out : "/dev/null", "w", stdout)) return 2;
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    framework::log::shutdown();
    return 0;
}
