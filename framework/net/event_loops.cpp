/*
 * Runs a fixed set of io_contexts, each on its own thread, and hands them out in turn. The
 * contexts are created with the object and keep their addresses, while threads and work guards
 * come and go with start and stop. A watchdog thread measures how long a posted probe waits on
 * each loop; stop ends it first, then the loops.
 */
#include "framework/net/event_loops.hpp"

#include "framework/net/detail.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <condition_variable>
#include <mutex>
#include <optional>

#include <sched.h>

namespace framework::net {

namespace {
// Holds the owner's identity rather than a flag, so a loop thread of one EventLoops is not taken
// for a thread of another.
thread_local const EventLoops* current_owner = nullptr;
using Clock = std::chrono::steady_clock;
}  // namespace

struct EventLoops::Loop {
    boost::asio::io_context context{1};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    std::thread thread;
    std::string name;
    // Watchdog probe: set when posted, cleared by the loop when it runs.
    std::atomic<bool> probe_pending{false};
    std::atomic<Clock::rep> probe_posted{0};
};

struct EventLoops::WatchdogState {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
};

EventLoops::EventLoops(EventLoopSettings settings) : settings_(settings) {
    std::size_t count = settings_.threads == 0 ? default_count() : settings_.threads;
    loops_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto loop = std::make_unique<Loop>();
        loop->name = "eventloop-thread-" + std::to_string(i);
        loops_.push_back(std::move(loop));
    }
}

EventLoops::~EventLoops() { stop(); }

std::size_t EventLoops::default_count() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::size_t cores = 0;
    // If this call fails, cores stays 0 and the hardware count is tried, which may be 0 too; the
    // last line then gives 2.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) cores = static_cast<std::size_t>(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return cores < 2 ? 2 : cores;
}

void EventLoops::start() {
    if (running_.exchange(true)) return;
    for (auto& loop : loops_) {
        // A stopped context returns from run at once until it is restarted, so this is what allows
        // a start after a stop.
        loop->context.restart();
        // Without the guard, run would return as soon as the loop had no handlers left.
        loop->work.emplace(loop->context.get_executor());
        loop->thread = std::thread([this, raw = loop.get()] {
            detail::ThreadName named(raw->name);
            framework::log::mark_event_loop_thread();
            current_owner = this;
            // An exception from a handler leaves run, which may simply be called again; a normal
            // return means the context was stopped and ends the thread.
            for (;;) {
                try {
                    raw->context.run();
                    break;
                } catch (const std::exception& e) {
                    // A handler must not take its loop down with it.
                    std::string text = "Unhandled failure in " + raw->name + ": " + e.what();
                    detail::logger("framework.net.EventLoops")->error("{}", text);
                } catch (...) {
                    detail::logger("framework.net.EventLoops")->error("{}", "Unhandled failure in " + raw->name);
                }
            }
            current_owner = nullptr;
        });
    }
    watchdog_state_ = std::make_unique<WatchdogState>();
    watchdog_ = std::thread([this] { watchdog_run(); });
}

void EventLoops::stop() {
    if (!running_.exchange(false)) return;
    {
        // Setting the flag under the mutex keeps the watchdog from missing the wake-up between
        // testing it and going to sleep.
        std::lock_guard lock(watchdog_state_->mutex);
        watchdog_state_->stop = true;
    }
    watchdog_state_->wake.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    for (auto& loop : loops_) {
        loop->work.reset();
        loop->context.stop();
    }
    for (auto& loop : loops_)
        if (loop->thread.joinable()) loop->thread.join();
}

boost::asio::io_context& EventLoops::next() noexcept {
    // With 4 loops a count of 5 gives index 1. The constructor makes at least one loop, so the
    // divisor is never zero.
    std::size_t index = next_.fetch_add(1, std::memory_order_relaxed) % loops_.size();
    return loops_[index]->context;
}

boost::asio::io_context& EventLoops::at(std::size_t index) noexcept { return loops_[index]->context; }

bool EventLoops::on_loop_thread() const noexcept { return current_owner == this; }

void EventLoops::watchdog_run() {
    detail::ThreadName named("eventloop-watchdog");
    auto log = detail::logger("framework.net.EventLoops");
    std::unique_lock lock(watchdog_state_->mutex);
    while (!watchdog_state_->stop) {
        watchdog_state_->wake.wait_for(lock, settings_.watchdog_interval, [&] { return watchdog_state_->stop; });
        if (watchdog_state_->stop) break;
        auto now = Clock::now();
        for (auto& loop : loops_) {
            // A loop has one probe in flight at a time. With the default settings it is about 1000
            // ms old on the next pass and goes unreported; at about 3000 ms it is warned about,
            // and again on each later pass.
            if (loop->probe_pending.load(std::memory_order_acquire)) {
                auto posted = Clock::time_point(Clock::duration(loop->probe_posted.load(std::memory_order_relaxed)));
                auto blocked = std::chrono::duration_cast<std::chrono::milliseconds>(now - posted);
                if (blocked > settings_.blocked_limit) {
                    std::string text = "Thread " + loop->name + " has been blocked for " +
                                       std::to_string(blocked.count()) + " ms, time limit is " +
                                       std::to_string(settings_.blocked_limit.count()) + " ms";
                    log->warn("{}", text);
                }
                continue;
            }
            loop->probe_posted.store(now.time_since_epoch().count(), std::memory_order_relaxed);
            // Pending is set before the post: the other way round, the loop could clear it first
            // and this store would leave it set with no probe on the way.
            loop->probe_pending.store(true, std::memory_order_release);
            boost::asio::post(loop->context,
                              [raw = loop.get()] { raw->probe_pending.store(false, std::memory_order_release); });
        }
    }
}

}  // namespace framework::net
