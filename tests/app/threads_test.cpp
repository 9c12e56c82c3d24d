// Thread registry and stacks taken inside each thread.
#include "framework/threads/threads.hpp"
#include "framework/log/log.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using framework::threads::ThreadInfo;

// Checks that a snapshot of the process names its registered threads and shows the stack each
// could take of itself. Gate parks worker threads at a known place: a worker registers a name and
// waits, the test waits for the ready count, takes a snapshot, then opens the gate and joins. The
// ready count rises just before the actual wait, so the tests add a short sleep before they expect
// the state WAITING. The last test compares a thread's logical name with the one the kernel holds.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> ready{0};

    void wait() {
        // The lock is held from before the count until cv.wait gives it up, so release cannot slip
        // in between. The predicate also covers spurious wake-ups and a gate opened earlier.
        std::unique_lock lock(mutex);
        ++ready;
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            // Setting the flag under the mutex keeps a waiter from missing the notification
            // between testing the flag and going to sleep.
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
    void await_ready(int n) {
        while (ready.load() < n) std::this_thread::yield();
    }
};

// Must keep a frame of its own, as the test looks for this name in the stack. noinline prevents
// merging into the caller, and the statement after the call prevents a tail call that would
// replace the frame.
[[gnu::noinline]] void parked_in_a_named_function(Gate& gate) {
    gate.wait();
    asm volatile("");  // keeps the frame
}

// The pointer leads into the given vector, so it is valid only while that vector lives. With a
// temporary, use the result within the same expression.
const ThreadInfo* named(const std::vector<ThreadInfo>& threads, const std::string& name) {
    auto it = std::find_if(threads.begin(), threads.end(), [&](const ThreadInfo& t) { return t.name == name; });
    return it == threads.end() ? nullptr : &*it;
}

TEST(Threads, SnapshotShowsRegisteredNamesStatesAndStacksTakenInEachThread) {
    framework::threads::install();
    Gate gate;
    std::thread worker([&] {
        framework::threads::Registration self("a-rather-long-worker-name-7");
        parked_in_a_named_function(gate);
    });
    gate.await_ready(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it reach the wait

    auto threads = framework::threads::snapshot();
    const ThreadInfo* parked = named(threads, "a-rather-long-worker-name-7");  // longer than the kernel keeps
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(parked->state, "WAITING");
    ASSERT_FALSE(parked->frames.empty());
    bool found = std::any_of(parked->frames.begin(), parked->frames.end(), [](const std::string& f) {
        return f.find("parked_in_a_named_function") != std::string::npos;
    });
    EXPECT_TRUE(found) << "frames: " << ::testing::PrintToString(parked->frames);
    // The dumping thread shows its own stack too.
    auto self = std::find_if(threads.begin(), threads.end(), [](const ThreadInfo& t) {
        return std::any_of(t.frames.begin(), t.frames.end(),
                           [](const std::string& f) { return f.find("TestBody") != std::string::npos; });
    });
    EXPECT_NE(self, threads.end());
    EXPECT_EQ(self->state, "RUNNABLE");

    gate.release();
    worker.join();
    // The registration ended with the worker's function, so after the join the name must be gone
    // from a new snapshot.
    EXPECT_EQ(named(framework::threads::snapshot(), "a-rather-long-worker-name-7"), nullptr);
}

TEST(Threads, ThreadThatCannotAnswerDoesNotStopTheDump) {
    framework::threads::install();
    Gate gate;
    std::thread deaf([&] {
        sigset_t all;
        sigfillset(&all);
        // Blocks signals for this thread alone, and does so before registering, so the thread is
        // never listed while it could still answer.
        pthread_sigmask(SIG_BLOCK, &all, nullptr);  // the stack signal never gets in
        framework::threads::Registration self("deaf-thread");
        parked_in_a_named_function(gate);
    });
    std::thread listening([&] {
        framework::threads::Registration self("listening-thread");
        parked_in_a_named_function(gate);
    });
    gate.await_ready(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    for (int round = 0; round < 2; ++round) {  // a late answer must not spoil the next dump
        // The short limit bounds the wait for the deaf thread. It must still be listed, with no
        // frames, while the other thread's stack comes through.
        auto threads = framework::threads::snapshot(std::chrono::milliseconds(100));
        const ThreadInfo* d = named(threads, "deaf-thread");
        const ThreadInfo* l = named(threads, "listening-thread");
        ASSERT_NE(d, nullptr);
        ASSERT_NE(l, nullptr);
        EXPECT_TRUE(d->frames.empty());
        EXPECT_FALSE(l->frames.empty());
    }
    auto text = framework::threads::dump("tester");
    EXPECT_EQ(text.rfind("Full thread dump tester (pid ", 0), 0u) << text;
    auto block = text.substr(text.find("\"deaf-thread\""));
    EXPECT_EQ(block.find("\"deaf-thread\" tid="), 0u);
    // The state has to stand on the heading line, before the first newline. If it were missing,
    // npos would be larger and the check would fail.
    EXPECT_LT(block.find("state=WAITING"), block.find('\n'));
    EXPECT_NE(block.find("\t(stack not available)"), std::string::npos);
    EXPECT_NE(text.find("\"listening-thread\""), std::string::npos);

    gate.release();
    deaf.join();
    listening.join();
}

// Reads the name the kernel keeps for one thread of this process. A thread that has ended has no
// such file, and the result is then empty.
std::string kernel_name(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST(Threads, LogicalNamesLeaveTheProcessNameAlone) {
    // Runs on the process's main thread, as a service's start-up does.
    ASSERT_EQ(::gettid(), ::getpid());
    const std::string program = framework::threads::program_name();
    // Holds only while the test executable is called test_app.
    EXPECT_EQ(program, "test_app");
    {
        framework::threads::Named main_thread("main");
        EXPECT_EQ(framework::log::thread_name(), "main");  // log lines say "main"...
        EXPECT_EQ(kernel_name(::getpid()), program);       // ...ps, top and pgrep the program
        auto threads = framework::threads::snapshot();
        ASSERT_NE(named(threads, "main"), nullptr);
        // On Linux the main thread's id equals the process id, which ties the entry to the right
        // thread.
        EXPECT_EQ(named(threads, "main")->tid, ::getpid());
    }
    // Other threads carry their own name everywhere (cut to 15 bytes for the kernel).
    std::string logged, kernel;
    // Both names are read inside the thread, while it still exists. The join below makes the two
    // strings readable here without a lock.
    std::thread upkeep([&] {
        framework::threads::Named self("some-pool-upkeep-thread");
        logged = framework::log::thread_name();
        kernel = kernel_name(::gettid());
    });
    upkeep.join();
    EXPECT_EQ(logged, "some-pool-upkeep-thread");
    // The 23-character name is cut after its first 15, so "-thread" and the final p of "upkeep"
    // are lost.
    EXPECT_EQ(kernel, "some-pool-upkee");
    EXPECT_EQ(kernel_name(::getpid()), program);
}

}  // namespace
