#include "framework/config/config.hpp"
#include "framework/failures.hpp"
#include "framework/http/worker_pool.hpp"
#include "framework/log/log.hpp"
#include "framework/net/event_loops.hpp"
#include "tests/http/thread_starter.hpp"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using framework::http::WorkerPool;
using framework::http::WorkerPoolSettings;
using framework::net::EventLoops;
using tests::http::ThreadStarter;

TEST(EventLoops, AtLeastTwoNamedLoopsRoundRobin) {
    EXPECT_GE(EventLoops::default_count(), 2u);
    EventLoops loops{{.threads = 3}};
    loops.start();
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(&loops.next(), &loops.at(0));
    EXPECT_EQ(&loops.next(), &loops.at(1));
    EXPECT_EQ(&loops.next(), &loops.at(2));
    EXPECT_EQ(&loops.next(), &loops.at(0));

    std::set<std::string> names;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        // The lambda refers to this promise, which stays valid because get() waits for the handler
        // before the iteration ends.
        std::promise<std::string> name;
        boost::asio::post(loops.at(i), [&] {
            name.set_value(framework::log::thread_name() + "|" + (loops.on_loop_thread() ? "loop" : ""));
        });
        names.insert(name.get_future().get());
    }
    EXPECT_EQ(names,
              (std::set<std::string>{"eventloop-thread-0|loop", "eventloop-thread-1|loop", "eventloop-thread-2|loop"}));
    EXPECT_FALSE(loops.on_loop_thread());
    loops.stop();
    loops.stop();  // idempotent
}

TEST(EventLoops, WatchdogWarnsAboutABlockedLoopOnly) {
    auto capture = framework::log::capture();
    // Blocking for 700 ms leaves about ten 50 ms checks beyond the 200 ms limit, so the warning
    // cannot hinge on a single tick.
    EventLoops loops{{.threads = 2, .watchdog_interval = 50ms, .blocked_limit = 200ms}};
    loops.start();
    std::promise<void> done;
    boost::asio::post(loops.at(1), [&] {
        std::this_thread::sleep_for(700ms);  // a handler that blocks its loop
        done.set_value();
    });
    done.get_future().wait();
    std::this_thread::sleep_for(100ms);
    loops.stop();
    EXPECT_TRUE(
        capture->contains(spdlog::level::warn, "framework.net.EventLoops", "eventloop-thread-1 has been blocked"));
    EXPECT_FALSE(capture->contains("eventloop-thread-0 has been blocked"));
}

TEST(EventLoops, FailingHandlerDoesNotStopTheLoop) {
    EventLoops loops{{.threads = 2}};
    loops.start();
    // Both handlers go to the same loop and the throwing one is first, so the second runs only if
    // the exception was contained.
    boost::asio::post(loops.at(0), [] { throw std::runtime_error("handler failure"); });
    std::promise<void> ran;
    boost::asio::post(loops.at(0), [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(2s), std::future_status::ready);
}

TEST(WorkerPool, GrowsOnlyAsNeededUpToItsBound) {
    WorkerPool pool{{.max_threads = 3}};
    EXPECT_EQ(pool.threads(), 0u);  // nothing created before there is work

    // One task, one worker.
    std::promise<std::string> first;
    pool.post([&] { first.set_value(framework::log::thread_name()); });
    EXPECT_EQ(first.get_future().get(), "executor-thread-1");
    EXPECT_EQ(pool.threads(), 1u);

    // Ten tasks blocked at once never use more than the bound; all of them run.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> running{0}, peak{0}, finished{0};
    std::set<std::string> names;
    for (int i = 0; i < 10; ++i)
        pool.post([&] {
            int now = ++running;
            int seen = peak.load();
            // A failed exchange reloads seen, so the loop ends once this value is stored or
            // another worker has stored one at least as high.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            {
                std::unique_lock lock(m);
                names.insert(framework::log::thread_name());
                // Waiting gives up the mutex, which lets the other workers get here and block too.
                cv.wait(lock, [&] { return release; });
            }
            --running;
            ++finished;
        });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pool.threads(), 3u);
    {
        // Setting the flag under the mutex keeps a worker from missing the wake-up between its
        // check and its sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    pool.stop();  // runs what is queued, then joins
    EXPECT_EQ(finished.load(), 10);
    EXPECT_EQ(peak.load(), 3);
    EXPECT_EQ(names, (std::set<std::string>{"executor-thread-1", "executor-thread-2", "executor-thread-3"}));
    EXPECT_THROW(pool.post([] {}), std::exception);
}

TEST(WorkerPool, RefusesTasksPastItsQueueBound) {
    WorkerPool pool{{.max_threads = 1, .max_queued = 2}};
    std::promise<void> started, release;
    auto released = release.get_future().share();
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.try_post([&] {
        started.set_value();
        released.wait();
        ++ran;
    }));
    started.get_future().wait();  // the only worker is busy now
    // With the worker held, these two fill the queue of 2; the next is refused by return value or
    // by exception. Only 1 + 2 = 3 tasks run.
    EXPECT_TRUE(pool.try_post([&] { ++ran; }));
    EXPECT_TRUE(pool.try_post([&] { ++ran; }));
    EXPECT_FALSE(pool.try_post([&] { ++ran; }));
    EXPECT_THROW(pool.post([&] { ++ran; }), framework::GeneralError);
    release.set_value();
    pool.stop();
    EXPECT_EQ(ran.load(), 3);
    EXPECT_FALSE(pool.try_post([] {}));
}

TEST(WorkerPool, ThrowingTaskLeavesTheWorkerServing) {
    WorkerPool pool{{.max_threads = 1}};
    pool.post([] { throw std::runtime_error("task failure"); });
    std::promise<bool> ran;
    pool.post([&] { ran.set_value(WorkerPool::on_worker_thread()); });
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(future.get());
    EXPECT_FALSE(WorkerPool::on_worker_thread());
}

// Tasks that block until released, counting how many run at once.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int running = 0, peak = 0, started = 0;
    std::set<std::string> names;

    WorkerPool::Task task() {
        return [this] {
            std::unique_lock lock(m);
            ++started;
            peak = std::max(peak, ++running);
            names.insert(framework::log::thread_name());
            cv.notify_all();
            cv.wait(lock, [&] { return open; });
            --running;
        };
    }
    bool wait_started(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 5s, [&] { return started >= n; });
    }
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

// Polls until the pool has this many workers alive.
bool threads_become(const WorkerPool& pool, std::size_t n) {
    for (int i = 0; i < 500 && pool.threads() != n; ++i) std::this_thread::sleep_for(10ms);
    return pool.threads() == n;
}

// Polls until every worker alive waits for a task.
bool all_idle(const WorkerPool& pool) {
    for (int i = 0; i < 500 && pool.busy() != 0; ++i) std::this_thread::sleep_for(10ms);
    return pool.busy() == 0;
}

WorkerPoolSettings settings_of(framework::config::Map values, framework::config::Problems& problems) {
    return framework::http::worker_pool_settings(framework::config::Config::of(std::move(values)), problems);
}

TEST(WorkerPoolSettings, ReadFromTheServiceKeys) {
    struct Case {
        framework::config::Map values;
        std::size_t max_threads;
        std::chrono::milliseconds keep_alive;
    };
    const std::vector<Case> cases = {
        {{}, 0, 30s},  // 0: the pool's own default
        {{{"quarkus.thread-pool.max-threads", "2"}, {"quarkus.thread-pool.keep-alive-time", "100ms"}}, 2, 100ms},
        {{{"quarkus.thread-pool.max-threads", "500"}, {"quarkus.thread-pool.keep-alive-time", "PT1M"}}, 500, 60s},
        {{{"quarkus.thread-pool.keep-alive-time", "0"}}, 0, 0ms},
    };
    for (const auto& c : cases) {
        framework::config::Problems problems;
        auto settings = settings_of(c.values, problems);
        EXPECT_FALSE(problems.any()) << problems.lines().front();
        EXPECT_EQ(settings.max_threads, c.max_threads);
        EXPECT_EQ(settings.keep_alive, c.keep_alive);
        EXPECT_EQ(settings.max_queued, 4096u);
    }
    EXPECT_EQ(WorkerPool{}.max_threads(), std::max<std::size_t>(200, 8 * EventLoops::default_count()));
}

TEST(WorkerPoolSettings, BadValuesAreReportedTogether) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "soon"}, {"-3", "-1s"}, {"many", "-5"}, {"99999999999", "1 minute"}};
    for (const auto& [threads, keep_alive] : cases) {
        framework::config::Problems problems;
        settings_of({{"quarkus.thread-pool.max-threads", threads}, {"quarkus.thread-pool.keep-alive-time", keep_alive}},
                    problems);
        ASSERT_EQ(problems.lines().size(), 2u) << threads << " " << keep_alive;
        EXPECT_NE(problems.lines()[0].find("quarkus.thread-pool.max-threads with the config value \"" + threads + "\""),
                  std::string::npos)
            << problems.lines()[0];
        EXPECT_NE(problems.lines()[1].find("quarkus.thread-pool.keep-alive-time with the config value \"" + keep_alive +
                                           "\""),
                  std::string::npos)
            << problems.lines()[1];
    }
}

TEST(WorkerPool, MaxThreadsSettingRunsTasksTwoAtATime) {
    framework::config::Problems problems;
    WorkerPool pool{settings_of({{"quarkus.thread-pool.max-threads", "2"}}, problems)};
    Gate gate;
    for (int i = 0; i < 6; ++i) pool.post(gate.task());
    ASSERT_TRUE(gate.wait_started(2));
    std::this_thread::sleep_for(100ms);  // time for a third to start, were there a worker for it
    EXPECT_EQ(pool.threads(), 2u);
    gate.release();
    pool.stop();
    EXPECT_EQ(gate.started, 6);
    EXPECT_EQ(gate.peak, 2);
}

TEST(WorkerPool, IdleWorkersEndAfterTheKeepAliveTimeAndThePoolGrowsAgain) {
    WorkerPool pool{{.max_threads = 3, .keep_alive = 100ms}};
    Gate first;
    for (int i = 0; i < 3; ++i) pool.post(first.task());
    ASSERT_TRUE(first.wait_started(3));
    EXPECT_EQ(pool.threads(), 3u);
    first.release();
    EXPECT_TRUE(threads_become(pool, 0));

    // New load: new workers, numbered on from the ones that ended.
    Gate second;
    for (int i = 0; i < 2; ++i) pool.post(second.task());
    ASSERT_TRUE(second.wait_started(2));
    EXPECT_EQ(pool.threads(), 2u);
    second.release();
    pool.stop();
    EXPECT_EQ(first.names, (std::set<std::string>{"executor-thread-1", "executor-thread-2", "executor-thread-3"}));
    EXPECT_EQ(second.names, (std::set<std::string>{"executor-thread-4", "executor-thread-5"}));
}

TEST(WorkerPool, LightLoadIsServedByTheMostRecentlyIdleWorker) {
    WorkerPool pool{{.max_threads = 4, .keep_alive = 1s}};
    Gate burst;
    for (int i = 0; i < 4; ++i) pool.post(burst.task());
    ASSERT_TRUE(burst.wait_started(4));
    burst.release();
    ASSERT_TRUE(all_idle(pool));
    ASSERT_EQ(pool.threads(), 4u);

    // One task at a time, each posted once its worker is back in the idle
    // list, at least 20 and on until the other three, idle all along, have
    // ended: always the same worker.
    std::set<std::string> names;
    for (int i = 0; i < 500 && (i < 20 || pool.threads() > 1); ++i) {
        std::promise<std::string> ran;
        pool.post([&] { ran.set_value(framework::log::thread_name()); });
        names.insert(ran.get_future().get());
        ASSERT_TRUE(all_idle(pool));
        std::this_thread::sleep_for(10ms);  // pace only: the one worker waits far less than its keep-alive
    }
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(pool.threads(), 1u);
}

// Tasks posted just as idle workers reach their keep-alive time: a worker
// handed a task while it ends must still run it.
TEST(WorkerPool, TasksHandedAsWorkersTimeOutAllRun) {
    WorkerPool pool{{.max_threads = 4, .keep_alive = 1ms}};
    std::atomic<int> ran{0};
    constexpr int total = 2000;
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < total / 4; ++i) {
                pool.post([&] { ++ran; });
                // Spread over the keep-alive time, so posts meet workers that are ending.
                if ((i + p) % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300 + 250 * p));
            }
        });
    for (auto& t : posters) t.join();
    pool.stop();
    EXPECT_EQ(ran.load(), total);
    EXPECT_EQ(pool.threads(), 0u);
}

TEST(WorkerPool, StopEndsIdleWorkersAndRunsWhatIsQueued) {
    WorkerPool pool{{.max_threads = 2, .keep_alive = 1h}};
    Gate gate;
    for (int i = 0; i < 2; ++i) pool.post(gate.task());
    ASSERT_TRUE(gate.wait_started(2));
    std::atomic<int> queued_ran{0};
    for (int i = 0; i < 5; ++i) pool.post([&] { ++queued_ran; });
    gate.release();
    pool.stop();  // the workers would otherwise stay idle for an hour
    EXPECT_EQ(queued_ran.load(), 5);
    EXPECT_EQ(pool.threads(), 0u);
    pool.stop();
}

// With any keep-alive time, 0 included, a worker that has ended holds its
// place in the bound until its thread is joined. Posters that each wait for
// their task before the next (as connections wait for their answers) meet
// workers that end as soon as they find nothing to do, and new ones start:
// the pool still never has more threads than its bound.
TEST(WorkerPool, ThreadsNeverExceedTheBoundWhateverTheKeepAlive) {
    constexpr std::size_t bound = 8;
    constexpr int posters = 16, each = 1000;
    for (auto keep_alive : {0ms, 1ms, 10ms}) {
        ThreadStarter threads;
        threads.slow_exit(200us);
        std::atomic<int> ran{0};
        {
            WorkerPool pool{{.max_threads = bound, .keep_alive = keep_alive}, threads.starter()};
            std::vector<std::thread> posting;
            for (int p = 0; p < posters; ++p)
                posting.emplace_back([&] {
                    for (int i = 0; i < each; ++i) {
                        std::promise<void> done;
                        pool.post([&] {
                            ++ran;
                            done.set_value();
                        });
                        done.get_future().wait();
                    }
                });
            for (auto& t : posting) t.join();
            pool.stop();
        }
        EXPECT_EQ(ran.load(), posters * each) << keep_alive.count() << "ms";
        EXPECT_LE(threads.peak(), static_cast<int>(bound)) << keep_alive.count() << "ms";
        EXPECT_EQ(threads.alive(), 0) << keep_alive.count() << "ms";
    }
}

// A worker thread the system refuses loses no task: with workers running,
// it waits for one of them; with none, it is refused (the server answers
// that as an overload). One line says why, for each run of refusals.
TEST(WorkerPool, ATaskWhoseThreadIsRefusedWaitsForARunningWorkerOrIsRefused) {
    auto capture = framework::log::capture();
    ThreadStarter threads;
    threads.allow(0);
    WorkerPool pool{{.max_threads = 8, .keep_alive = 1h}, threads.starter()};

    std::atomic<int> ran{0};
    EXPECT_FALSE(pool.try_post([&] { ++ran; }));
    try {
        pool.post([&] { ++ran; });
        ADD_FAILURE() << "posted with no worker to run it";
    } catch (const framework::GeneralError& e) {
        EXPECT_STREQ(e.what(), "No worker runs and none can start");
    }
    EXPECT_EQ(pool.threads(), 0u);

    // Two threads start, then the system refuses again: the other tasks wait for those two.
    threads.allow(2);
    Gate gate;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(pool.try_post(gate.task()));
    ASSERT_TRUE(gate.wait_started(2));
    EXPECT_EQ(pool.threads(), 2u);
    gate.release();
    ASSERT_TRUE(gate.wait_started(6));
    pool.stop();
    EXPECT_EQ(gate.peak, 2);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(threads.refused(), 6);
    EXPECT_EQ(capture->count("Cannot start a worker thread"), 2u);
    EXPECT_TRUE(capture->contains(spdlog::level::err, "framework.http.WorkerPool",
                                  "Cannot start a worker thread (Resource temporarily unavailable): no worker runs, "
                                  "tasks are refused"));
    EXPECT_TRUE(capture->contains(spdlog::level::err, "framework.http.WorkerPool",
                                  "Cannot start a worker thread (Resource temporarily unavailable): tasks wait for "
                                  "the 2 running"));
}

}  // namespace
