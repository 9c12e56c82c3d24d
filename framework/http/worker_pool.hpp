#pragma once
// The shared pool of worker threads ("executor-thread-1", ...) that runs the
// blocking part of requests. Threads are created as load needs them, up to a
// bound, and stay for the life of the pool; an idle worker is woken only when
// a task is there for it (one notification per task). The queue of tasks
// waiting for a worker is bounded.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace framework::http {

struct WorkerPoolSettings {
    std::size_t max_threads = 0;    // 0: max(16, 8 x usable cores)
    std::size_t max_queued = 4096;  // tasks waiting for a worker; 0: no bound
};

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
    std::size_t threads() const;  // created so far
    static bool on_worker_thread() noexcept;

private:
    void run(std::size_t number);

    std::size_t max_threads_;
    std::size_t max_queued_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;     // workers waiting for a signal
    std::size_t signals_ = 0;  // wake-ups handed out and not yet taken
    bool stopping_ = false;
};

}  // namespace framework::http
