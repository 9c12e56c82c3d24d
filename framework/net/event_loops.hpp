#pragma once
// The process's network event loops: one Asio io_context per thread, shared
// by the HTTP server (accept, parse) and the outbound client (async sends).
//
//   framework::net::EventLoops loops;        // one per core, at least 2
//   loops.start();
//   auto& ctx = loops.next();                // round-robin
//   ...
//   loops.stop();                            // joins the threads
//
// A watchdog thread posts a probe to every loop about once a second and logs
// a warning while a loop has not run its probe for longer than the limit.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace framework::net {

struct EventLoopSettings {
    std::size_t threads = 0;                            // 0: one per usable core, never fewer than 2
    std::chrono::milliseconds watchdog_interval{1000};  // how often each loop is probed
    std::chrono::milliseconds blocked_limit{2000};      // a probe older than this is reported
};

class EventLoops {
public:
    explicit EventLoops(EventLoopSettings settings = {});
    ~EventLoops();  // stops and joins when still running
    EventLoops(const EventLoops&) = delete;
    EventLoops& operator=(const EventLoops&) = delete;

    // Starts the loop threads ("eventloop-thread-0".."N-1") and the watchdog.
    void start();
    // Stops every loop (pending handlers are dropped) and joins the threads.
    // Idempotent; must not be called from a loop thread.
    void stop();
    bool running() const noexcept { return running_.load(std::memory_order_acquire); }

    std::size_t size() const noexcept { return loops_.size(); }
    // Round-robin over the loops; thread-safe.
    boost::asio::io_context& next() noexcept;
    boost::asio::any_io_executor next_executor() noexcept { return next().get_executor(); }
    boost::asio::io_context& at(std::size_t index) noexcept;

    // True on one of this object's loop threads.
    bool on_loop_thread() const noexcept;

    // Usable cores (sched_getaffinity), never fewer than 2.
    static std::size_t default_count() noexcept;

private:
    struct Loop;
    void watchdog_run();

    EventLoopSettings settings_;
    std::vector<std::unique_ptr<Loop>> loops_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> running_{false};
    std::thread watchdog_;
    struct WatchdogState;
    std::unique_ptr<WatchdogState> watchdog_state_;
};

}  // namespace framework::net
