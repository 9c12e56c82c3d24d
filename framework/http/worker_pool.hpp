#pragma once
// The shared pool of worker threads ("executor-thread-1", ...) that runs the
// blocking part of requests. Threads are created as load needs them, up to a
// bound; a task goes straight to the most recently idle worker (one
// notification per task), so light load keeps a few workers busy and the
// others, idle for the keep-alive time, end: the pool's size follows the
// load. A new thread takes the next number. Tasks wait in a bounded queue
// only when every worker is busy and the bound is reached, or when the system
// refuses a new thread while others run. A worker that has ended keeps its
// place in the bound until its thread is joined, so the pool never has more
// threads than the bound, whatever the keep-alive time.
//
//   WorkerPool workers{worker_pool_settings(config, problems)};
//   workers.post([&] { ... });   // GeneralError when stopped, the queue is full,
//                                // or no worker runs and none can start
//   workers.stop();              // runs what is queued, joins the workers
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    // Starts a thread running `body`, or throws std::system_error as
    // std::thread does when the system refuses one. Tests give their own to
    // reach the system's limits; empty: std::thread.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

    explicit WorkerPool(WorkerPoolSettings settings = {}, ThreadStarter start = {});
    ~WorkerPool();  // stop()
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task; a task that throws is logged and the worker goes on.
    // Throws GeneralError once the pool has stopped, when its queue is full,
    // or when no worker runs and the system refuses to start one (logged).
    void post(Task task);
    // As post, but false instead of a throw.
    [[nodiscard]] bool try_post(Task task);
    // Runs the queued tasks, then joins every worker. Idempotent; must not be
    // called from a worker.
    void stop();

    std::size_t max_threads() const noexcept { return max_threads_; }
    std::size_t threads() const;  // workers serving or waiting for a task (not those that ended)
    std::size_t busy() const;     // of those, the ones not waiting for a task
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
        Task task;          // handed over (under `mutex`); the first is set before the thread starts
        bool stop = false;  // under `mutex`
        std::thread thread;
    };

    // Null when the task was taken, else why it was refused.
    const char* take(Task& task);
    // Starts a worker whose first task is `task`; on a refused thread,
    // `task` is left as it was and the failure's text is returned.
    std::optional<std::string> start_worker(Task& task);
    // Places taken in the bound: workers serving or waiting, the ended one
    // and those being joined.
    std::size_t live() const { return threads_.size() + (ended_ ? 1 : 0) + joining_; }
    // Joins the ended worker (it has left run(): only its exit is left);
    // the lock is released meanwhile.
    void join_ended(std::unique_lock<std::mutex>& lock);

    void run(Worker& self);
    // Waits for a task handed to this idle worker; empty when it should end
    // (idle too long, or stopping). Takes the pool's lock only to leave the idle list.
    Task wait_for_task(Worker& self);
    static void hand(Worker& worker, Task task);
    // With the pool's lock held, after the keep-alive time: true when the
    // worker has ended (its thread is joined by the next one to end, by a
    // poster that needs its place, or by stop()); false when a task has
    // been queued or the pool stops meanwhile, and it goes on.
    bool retire(Worker& self, std::unique_lock<std::mutex>& lock);

    std::size_t max_threads_;
    std::chrono::milliseconds keep_alive_;
    std::size_t max_queued_;
    ThreadStarter start_;
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    std::map<std::size_t, std::unique_ptr<Worker>> threads_;  // serving or waiting, by number
    std::unique_ptr<Worker> ended_;                           // ended, its thread not joined by anyone yet
    std::size_t joining_ = 0;                                 // ended workers being joined now
    std::vector<Worker*> idle_;                               // most recently idle last
    std::size_t next_number_ = 1;
    bool start_failing_ = false;  // the last start was refused: its line is logged
    bool stopping_ = false;
};

}  // namespace framework::http
