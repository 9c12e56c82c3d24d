#pragma once
// The shared pool of worker threads ("executor-thread-1", ...) that runs the
// blocking part of requests. Threads are created as load needs them, up to a
// bound; a task goes straight to the most recently idle worker (one
// notification per task), so light load keeps a few workers busy and the
// others, idle for the keep-alive time, end: the pool's size follows the
// load. A new thread takes the next number. Tasks wait in a bounded queue
// only when every worker is busy and the bound is reached.
//
//   WorkerPool workers{worker_pool_settings(config, problems)};
//   workers.post([&] { ... });   // GeneralError when stopped or the queue is full
//   workers.stop();              // runs what is queued, joins the workers
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace framework::config {
class Config;
class Problems;
}  // namespace framework::config

namespace framework::http {

struct WorkerPoolSettings {
    std::size_t max_threads = 0;                  // 0: max(200, 8 x usable cores)
    std::chrono::milliseconds keep_alive{30000};  // an idle worker ends after this
    std::size_t max_queued = 4096;                // tasks waiting for a worker; 0: no bound
};

// The pool's settings from quarkus.thread-pool.max-threads and
// quarkus.thread-pool.keep-alive-time; problems go to the one start-up report.
WorkerPoolSettings worker_pool_settings(const framework::config::Config& config, framework::config::Problems& problems);

class WorkerPool {
public:
    using Task = std::function<void()>;

    explicit WorkerPool(WorkerPoolSettings settings = {});
    ~WorkerPool();  // stop()
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task; a task that throws is logged and the worker goes on.
    // Throws GeneralError once the pool has stopped or its queue is full.
    void post(Task task);
    // As post, but false instead of a throw.
    [[nodiscard]] bool try_post(Task task);
    // Runs the queued tasks, then joins every worker. Idempotent; must not be
    // called from a worker.
    void stop();

    std::size_t max_threads() const noexcept { return max_threads_; }
    std::size_t threads() const;  // workers alive now
    static bool on_worker_thread() noexcept;

private:
    // One per thread, owned by the pool for the thread's life. An idle worker
    // waits on its own lock and signal: a task is handed to it outside the
    // pool's lock, so neither the poster nor the woken worker waits for that
    // lock on the way (it is held only to pick or list an idle worker).
    struct Worker {
        std::size_t number = 0;
        std::mutex mutex;
        std::condition_variable wake;
        Task task;          // handed over (under `mutex`)
        bool stop = false;  // under `mutex`
        std::thread thread;
    };

    void run(Worker& self, Task first);
    // Waits for a task handed to this idle worker; empty when it should end
    // (idle too long, or stopping). Takes the pool's lock only to leave the idle list.
    Task wait_for_task(Worker& self);
    static void hand(Worker& worker, Task task);
    // Ends the calling worker: its thread is joined by the next one to end, or by stop().
    void retire(Worker& self, std::unique_lock<std::mutex>& lock);

    std::size_t max_threads_;
    std::chrono::milliseconds keep_alive_;
    std::size_t max_queued_;
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    std::map<std::size_t, std::unique_ptr<Worker>> threads_;  // alive, by number
    std::unique_ptr<Worker> ended_;                           // the last worker that ended, not yet joined
    std::vector<Worker*> idle_;                               // most recently idle last
    std::size_t next_number_ = 1;
    bool stopping_ = false;
};

}  // namespace framework::http
