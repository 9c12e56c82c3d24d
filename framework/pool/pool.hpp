#pragma once
// The part every connection pool shares: owned slots, leasing, waiting for a
// free connection with a time-out and a bound on waiting callers, and an
// optional upkeep thread (fill to a minimum, validate idle connections, close
// surplus, idle or old ones). The pools give the library-specific steps as
// hooks; a connection is an owning type (a std::unique_ptr with the library's
// free function), so nothing here frees a handle by hand.
//
//   framework::pool::Pool<ConnPtr> core({.max_size = 10}, {
//       .open = [&](std::chrono::milliseconds budget) { return connect(budget); },
//       .reusable = [&](const auto& slot) { return alive(slot.connection); },
//       .keep = [&](auto& slot) { return clean(slot.connection); }});
//   auto taken = core.acquire(deadline);  // taken.lease, or taken.refusal
//
// Threads: every member function may be called from any thread. A lease and
// its connection belong to the one thread using it until the lease ends. The
// hooks `open`, `keep` and `validate` run without the pool's lock, `reusable`
// runs under it (keep it short).
#include "framework/threads/threads.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace framework::pool {

using Clock = std::chrono::steady_clock;

template <class Connection>
struct Slot {
    Connection connection;
    Clock::time_point created = Clock::now();
    Clock::time_point last_used = created;
};

struct Limits {
    std::size_t max_size = 1;                                           // 0 counts as 1
    std::size_t max_waiting = std::numeric_limits<std::size_t>::max();  // callers waiting at once
};

// The background upkeep; left out (no thread) when `thread_name` is empty.
template <class Connection>
struct Upkeep {
    std::string thread_name;
    std::size_t initial_size = 0;  // opened at start
    std::size_t min_size = 0;      // kept open afterwards
    std::chrono::milliseconds open_budget{8000};
    std::chrono::milliseconds validation_interval{30000};
    std::chrono::milliseconds idle_removal_interval{30000};
    std::chrono::milliseconds max_lifetime{std::chrono::minutes(30)};
    // Runs on an idle connection taken aside; false closes it.
    std::function<bool(Slot<Connection>&)> validate;
    // A background open failed; called once per outage (the fill retries every second).
    std::function<void(const std::exception&)> open_failed;
};

template <class Connection>
struct Hooks {
    // A new connection within the budget; throws when it cannot be made.
    std::function<Connection(std::chrono::milliseconds budget)> open;
    // Whether an idle connection may serve a new lease.
    std::function<bool(const Slot<Connection>&)> reusable;
    // A lease ended without marking the connection broken: false closes it.
    std::function<bool(Slot<Connection>&)> keep;
};

template <class Connection>
class Pool {
public:
    using SlotType = Slot<Connection>;
    using SlotPtr = std::unique_ptr<SlotType>;

    // A connection taken from the pool; goes back (or, once marked broken, is
    // closed) when the lease ends.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept
            : pool_(std::exchange(other.pool_, nullptr)), slot_(std::move(other.slot_)), broken_(other.broken_) {}
        Lease& operator=(Lease&& other) noexcept {
            if (this != &other) {
                reset();
                pool_ = std::exchange(other.pool_, nullptr);
                slot_ = std::move(other.slot_);
                broken_ = other.broken_;
            }
            return *this;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { reset(); }

        explicit operator bool() const noexcept { return slot_ != nullptr; }
        Connection& connection() const noexcept { return slot_->connection; }
        void mark_broken() noexcept { broken_ = true; }
        void reset() noexcept {
            if (slot_) pool_->give_back(std::move(slot_), broken_);
            pool_ = nullptr;
            broken_ = false;
        }

    private:
        friend class Pool;
        Lease(Pool* pool, SlotPtr slot) : pool_(pool), slot_(std::move(slot)) {}
        Pool* pool_ = nullptr;
        SlotPtr slot_;
        bool broken_ = false;
    };

    enum class Refusal { None, TimedOut, QueueFull };
    struct Taken {
        Lease lease;  // empty when refused
        Refusal refusal = Refusal::None;
    };

    struct Stats {
        std::size_t open = 0;  // idle, in use or being opened
        std::size_t idle = 0;
        std::size_t in_use = 0;
        std::size_t waiting = 0;
    };

    Pool(Limits limits, Hooks<Connection> hooks) : limits_(limits), hooks_(std::move(hooks)) {
        if (limits_.max_size == 0) limits_.max_size = 1;
    }
    // Stops the upkeep and closes the idle connections; every lease must have ended.
    ~Pool() { stop(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Starts the background upkeep once the owner is ready for its hooks.
    void start_upkeep(Upkeep<Connection> upkeep) {
        if (upkeep.thread_name.empty()) return;
        upkeep.min_size = std::min(upkeep.min_size, limits_.max_size);
        upkeep.initial_size = std::min(upkeep.initial_size, limits_.max_size);
        upkeep_ = std::move(upkeep);
        thread_ = std::thread([this] {
            framework::threads::Named named(upkeep_.thread_name);
            maintain();
        });
    }

    // Ends the upkeep (a connection being opened gives up within its poll slice).
    void stop() noexcept {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        std::vector<SlotPtr> closing;
        std::lock_guard lock(mutex_);
        closing.swap(idle_);
    }

    bool stopping() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    // An idle reusable connection, or a new one while fewer than max_size are
    // open (the open hook's failure is thrown), or the first one given back
    // before `deadline`.
    Taken acquire(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!idle_.empty()) {
                SlotPtr slot = std::move(idle_.back());
                idle_.pop_back();
                if (hooks_.reusable(*slot)) {
                    ++in_use_;
                    return Taken{Lease(this, std::move(slot))};
                }
                --open_;
                lock.unlock();
                slot.reset();
                wake_.notify_one();
                lock.lock();
            }
            if (open_ < limits_.max_size) {
                ++open_;
                lock.unlock();
                SlotPtr slot;
                try {
                    auto budget = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                    slot = std::make_unique<SlotType>(SlotType{.connection = hooks_.open(budget)});
                } catch (...) {
                    lock.lock();
                    --open_;
                    lock.unlock();
                    available_.notify_one();
                    throw;
                }
                lock.lock();
                ++in_use_;
                return Taken{Lease(this, std::move(slot))};
            }
            if (waiting_ >= limits_.max_waiting) return Taken{.refusal = Refusal::QueueFull};
            ++waiting_;
            bool ready =
                available_.wait_until(lock, deadline, [&] { return !idle_.empty() || open_ < limits_.max_size; });
            --waiting_;
            if (!ready) return Taken{.refusal = Refusal::TimedOut};
        }
    }

    Stats stats() const {
        std::lock_guard lock(mutex_);
        return Stats{.open = open_, .idle = idle_.size(), .in_use = in_use_, .waiting = waiting_};
    }

private:
    void give_back(SlotPtr slot, bool broken) noexcept {
        bool keep = !broken;
        if (keep) {
            try {
                keep = hooks_.keep(*slot);
            } catch (...) {
                keep = false;
            }
        }
        if (!keep) {
            slot.reset();
            {
                std::lock_guard lock(mutex_);
                --open_;
                --in_use_;
            }
            available_.notify_one();
            wake_.notify_one();
            return;
        }
        slot->last_used = Clock::now();
        {
            std::lock_guard lock(mutex_);
            --in_use_;
            idle_.push_back(std::move(slot));
        }
        available_.notify_one();
    }

    void maintain() {
        using std::chrono::milliseconds;
        const Upkeep<Connection>& u = upkeep_;
        const auto refill_retry = std::min<milliseconds>(milliseconds(1000), u.validation_interval);
        std::unique_lock lock(mutex_);
        auto now = Clock::now();
        auto next_validation = now + u.validation_interval;
        auto next_removal = now + u.idle_removal_interval;
        auto next_fill = now;
        std::size_t target = std::max(u.initial_size, u.min_size);  // at start, then the minimum
        bool failing = false;

        while (!stopping_) {
            now = Clock::now();
            while (!stopping_ && open_ < target && now >= next_fill) {
                ++open_;
                lock.unlock();
                SlotPtr slot;
                try {
                    slot = std::make_unique<SlotType>(SlotType{.connection = hooks_.open(u.open_budget)});
                    failing = false;
                } catch (const std::exception& e) {
                    if (!failing && !stopping() && u.open_failed) u.open_failed(e);
                    failing = true;
                }
                lock.lock();
                now = Clock::now();
                if (!slot) {
                    --open_;
                    available_.notify_one();
                    next_fill = now + refill_retry;
                    break;
                }
                idle_.insert(idle_.begin(), std::move(slot));
                available_.notify_one();
            }
            if (open_ >= target) target = u.min_size;

            if (now >= next_validation) {
                // One at a time, so the others stay available meanwhile.
                std::vector<const SlotType*> seen;
                for (const auto& s : idle_) seen.push_back(s.get());
                for (const SlotType* wanted : seen) {
                    if (stopping_) break;
                    auto it =
                        std::find_if(idle_.begin(), idle_.end(), [&](const SlotPtr& s) { return s.get() == wanted; });
                    if (it == idle_.end()) continue;
                    SlotPtr slot = std::move(*it);
                    idle_.erase(it);
                    lock.unlock();
                    bool ok = Clock::now() - slot->created < u.max_lifetime;
                    if (ok && u.validate) {
                        try {
                            ok = u.validate(*slot);
                        } catch (...) {
                            ok = false;
                        }
                    }
                    if (!ok) slot.reset();
                    lock.lock();
                    if (ok)
                        idle_.insert(idle_.begin(), std::move(slot));
                    else
                        --open_;
                    available_.notify_one();
                }
                now = Clock::now();
                next_validation = now + u.validation_interval;
            }

            if (now >= next_removal) {
                // Oldest-used first: the front of the idle list.
                std::vector<SlotPtr> closing;
                for (auto it = idle_.begin(); it != idle_.end() && open_ > u.min_size;) {
                    if (now - (*it)->last_used >= u.idle_removal_interval || now - (*it)->created >= u.max_lifetime) {
                        closing.push_back(std::move(*it));
                        it = idle_.erase(it);
                        --open_;
                    } else {
                        ++it;
                    }
                }
                if (!closing.empty()) {
                    lock.unlock();
                    closing.clear();
                    lock.lock();
                }
                next_removal = now + u.idle_removal_interval;
            }

            auto wake_at = std::min(next_validation, next_removal);
            if (open_ < target) wake_at = std::min(wake_at, next_fill);
            std::size_t seen_open = open_;
            wake_.wait_until(lock, wake_at, [&] { return stopping_ || open_ < seen_open; });
        }
    }

    Limits limits_;
    const Hooks<Connection> hooks_;
    Upkeep<Connection> upkeep_;  // set before the thread starts, read only by it afterwards
    mutable std::mutex mutex_;
    std::condition_variable available_;  // a connection came back or a place opened
    std::condition_variable wake_;       // the upkeep has work
    std::vector<SlotPtr> idle_;          // guarded by mutex_; most recently used last
    std::size_t open_ = 0;               // guarded by mutex_
    std::size_t in_use_ = 0;             // guarded by mutex_
    std::size_t waiting_ = 0;            // guarded by mutex_
    bool stopping_ = false;              // guarded by mutex_
    std::thread thread_;
};

}  // namespace framework::pool
