/*
 * Checks how event loops and worker pools hand work to named threads, survive failing work and
 * shut down. Each test posts small lambdas and learns what happened through promises, atomics or
 * the captured log, so the test thread waits for a real result instead of guessing. Loops exist in
 * a fixed number from the start, while pool workers appear only with work. Where a task is held
 * back on purpose, it must be released before stop(), which joins the workers.
 */
#include "framework/failures.hpp"
#include "framework/http/worker_pool.hpp"
#include "framework/log/log.hpp"
#include "framework/net/event_loops.hpp"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using framework::http::WorkerPool;
using framework::net::EventLoops;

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
    // A bounded wait turns a dead worker into a failure instead of a hang.
    ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(future.get());
    EXPECT_FALSE(WorkerPool::on_worker_thread());
    EXPECT_GE(WorkerPool{}.max_threads(), 16u);
}

}  // namespace
