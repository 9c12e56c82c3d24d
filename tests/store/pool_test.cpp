// The pool core shared by the PostgreSQL and Redis pools, with counted fake connections.
#include "framework/pool/pool.hpp"
#include "framework/log/log.hpp"
#include "tests/support/eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tests::support::eventually;

// A fake connection that counts how many are alive.
struct Counted {
    explicit Counted(std::atomic<int>& alive, int id) : alive(alive), id(id) { ++alive; }
    ~Counted() { --alive; }
    // A reference to the fixture's counter, so the fixture has to outlive every connection.
    std::atomic<int>& alive;
    int id;
    bool healthy = true;
};
using Connection = std::unique_ptr<Counted>;
using Core = framework::pool::Pool<Connection>;

// The counters are atomic because the hooks run on the callers' threads as well as on the upkeep
// thread. The hooks keep a pointer to this object, so a test declares it before its pool.
struct Fixture {
    std::atomic<int> alive{0};
    std::atomic<int> opened{0};
    std::atomic<bool> refuse{false};
    std::atomic<int> refused{0};

    framework::pool::Hooks<Connection> hooks() {
        return {.open =
                    [this](std::chrono::milliseconds) {
                        if (refuse) {
                            ++refused;
                            throw std::runtime_error("refused");
                        }
                        // Ids start at 1 and follow the order of opening. A refused attempt uses
                        // up no id, since it throws before this line.
                        return std::make_unique<Counted>(alive, ++opened);
                    },
                .reusable = [](const Core::SlotType& s) { return s.connection->healthy; },
                .keep = [](Core::SlotType& s) { return s.connection->healthy; }};
    }
};

// The pool takes a point in time as its deadline, not a duration.
auto soon(std::chrono::milliseconds ms) { return framework::pool::Clock::now() + ms; }

TEST(PoolCore, LeasesAreReusedClosedWhenBrokenAndFreedAtTheEnd) {
    Fixture f;
    {
        Core core({.max_size = 2}, f.hooks());
        int first = 0;
        {
            auto taken = core.acquire(soon(1s));
            ASSERT_TRUE(taken.lease);
            first = taken.lease.connection()->id;
            EXPECT_EQ(core.stats().in_use, 1u);
        }
        EXPECT_EQ(core.stats().idle, 1u);
        {
            auto taken = core.acquire(soon(1s));
            EXPECT_EQ(taken.lease.connection()->id, first);  // the idle one again
            // The connection still counts as healthy, so only this mark can be the reason it is
            // closed on return.
            taken.lease.mark_broken();
        }
        EXPECT_EQ(f.alive, 0);
        EXPECT_EQ(core.stats().open, 0u);
        {
            auto taken = core.acquire(soon(1s));
            taken.lease.connection()->healthy = false;  // `keep` refuses it on return
        }
        EXPECT_EQ(f.alive, 0);
        {
            auto a = core.acquire(soon(1s));
            auto b = core.acquire(soon(1s));
            // Moving hands over the duty to return the connection. The emptied lease tests false
            // and gives nothing back at the end of the block, so no connection is returned twice.
            Core::Lease moved = std::move(a.lease);
            EXPECT_FALSE(a.lease);
            moved = std::move(b.lease);  // the first goes back to the pool
            EXPECT_EQ(core.stats().idle, 1u);
            EXPECT_EQ(core.stats().in_use, 1u);
        }
        EXPECT_EQ(f.alive, 2);
        // The temporary lease ends with this statement, so one of the two idle connections is
        // taken, refused on return and closed, and the living ones go from 2 to 1.
        core.acquire(soon(1s)).lease.connection()->healthy = false;  // taken, not kept
        EXPECT_EQ(f.alive, 1);
    }
    EXPECT_EQ(f.alive, 0);  // the pool closed its idle connections
}

TEST(PoolCore, WaitingEndsWithAReturnATimeOutOrAFullQueue) {
    Fixture f;
    Core core({.max_size = 1, .max_waiting = 1}, f.hooks());
    auto held = std::make_unique<Core::Lease>(core.acquire(soon(1s)).lease);
    const int id = held->connection()->id;
    // A wait that ends without a connection is reported through `refusal` and an empty lease, not
    // through an exception.
    auto timed_out = core.acquire(soon(50ms));
    EXPECT_FALSE(timed_out.lease);
    EXPECT_EQ(timed_out.refusal, Core::Refusal::TimedOut);

    std::atomic<int> got{0};
    std::thread waiter([&] {
        auto taken = core.acquire(soon(10s));
        if (taken.lease) got = taken.lease.connection()->id;
    });
    // The other thread must hold the only waiting place before the next acquire. Otherwise that
    // call would take the place itself and wait out its 10 s.
    ASSERT_TRUE(eventually([&] { return core.stats().waiting == 1; }));
    EXPECT_EQ(core.acquire(soon(10s)).refusal, Core::Refusal::QueueFull);  // at once, not after 10 s
    held.reset();
    waiter.join();
    // Ids start at 1, so the initial 0 would show that the waiter got no lease.
    EXPECT_EQ(got, id);
}

TEST(PoolCore, AFailedOpenIsThrownAndFreesItsPlace) {
    Fixture f;
    Core core({.max_size = 1}, f.hooks());
    f.refuse = true;
    EXPECT_THROW(core.acquire(soon(1s)), std::runtime_error);
    EXPECT_EQ(core.stats().open, 0u);
    f.refuse = false;
    // With a limit of one, a place still held by the failed open would leave no room here, and
    // this acquire would time out.
    EXPECT_TRUE(core.acquire(soon(1s)).lease);
}

TEST(PoolCore, ManyThreadsNeverExceedTheLimit) {
    Fixture f;
    Core core({.max_size = 3}, f.hooks());
    std::atomic<int> in_use{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto taken = core.acquire(soon(10s));
                if (!taken.lease) continue;
                int now = ++in_use;
                // Raises the highest count seen so far without a lock. If another thread changes
                // `most` first, the exchange fails and loads the new value into `seen`: with now =
                // 2 and a stored 3 the loop ends, and with a stored 1 it tries again.
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                // Breaks 29 of the 200 leases in each thread, so that closing and opening also run
                // against the limit.
                if (i % 7 == 0) taken.lease.mark_broken();
                // Counted down while the lease is still held. After its return another thread
                // could already have the connection, and the count could pass 3 without any fault
                // of the pool.
                --in_use;
                ++done;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(done, 8 * 200);
    EXPECT_LE(most, 3);
    EXPECT_LE(f.alive, 3);
    EXPECT_EQ(core.stats().in_use, 0u);
    // The pool's own count has to match the connections that really exist, or a place was lost or
    // counted twice.
    EXPECT_EQ(static_cast<std::size_t>(f.alive.load()), core.stats().open);
}

TEST(PoolCore, UpkeepFillsValidatesTrimsAndRunsOnItsOwnNamedThread) {
    Fixture f;
    std::atomic<int> validations{0}, failures{0};
    std::mutex names_mutex;
    std::vector<std::string> names;
    auto hooks = f.hooks();
    // The original hook is copied before it is replaced, because the new one calls it after noting
    // the thread's name.
    auto open = hooks.open;
    hooks.open = [&, open](std::chrono::milliseconds budget) {
        {
            std::lock_guard lock(names_mutex);
            names.push_back(framework::log::thread_name());
        }
        return open(budget);
    };
    Core core({.max_size = 4}, std::move(hooks));
    core.start_upkeep({.thread_name = "test-pool-upkeep",
                       .initial_size = 3,
                       .min_size = 1,
                       .validation_interval = 50ms,
                       .idle_removal_interval = 100ms,
                       .validate =
                           [&](Core::SlotType& s) {
                               ++validations;
                               return s.connection->id != 2;  // the second one fails its check
                           },
                       .open_failed = [&](const std::exception&) { ++failures; }});
    // At least 3 and not exactly 3, because the connection that fails its check may be replaced.
    EXPECT_TRUE(eventually([&] { return f.opened >= 3; }));
    EXPECT_TRUE(eventually([&] { return validations > 3; }));
    // Idle ones beyond the minimum go; the minimum stays.
    EXPECT_TRUE(eventually([&] { return core.stats().open == 1 && f.alive == 1; }));
    {
        // Read before this thread acquires anything, since an acquire that has to open a
        // connection would add the test thread's own name.
        std::lock_guard lock(names_mutex);
        ASSERT_FALSE(names.empty());
        for (const auto& name : names) EXPECT_EQ(name, "test-pool-upkeep");
    }

    // An outage is reported once, however often the refill retries.
    f.refuse = true;
    // Breaks the last connection, which puts the pool below its minimum of one and makes the
    // upkeep refill while every open is refused.
    core.acquire(soon(1s)).lease.mark_broken();
    EXPECT_TRUE(eventually([&] { return f.refused >= 2; }, 5s));
    EXPECT_EQ(failures, 1);
    f.refuse = false;
    EXPECT_TRUE(eventually([&] { return core.stats().idle == 1; }, 5s));
    // Stopping closes the idle connection at once; the pool object itself still exists here.
    core.stop();
    EXPECT_EQ(f.alive, 0);
}

}  // namespace
