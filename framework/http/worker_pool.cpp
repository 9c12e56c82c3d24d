#include "framework/http/worker_pool.hpp"

#include "framework/failures.hpp"
#include "framework/net/detail.hpp"
#include "framework/net/event_loops.hpp"

#include <algorithm>
#include <string>

namespace framework::http {

namespace {
thread_local bool is_worker = false;

// Far beyond any useful keep-alive, and short enough that a deadline never overflows.
constexpr std::chrono::milliseconds longest_keep_alive = std::chrono::hours(24 * 365);

void run_task(WorkerPool::Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::string text = std::string("Unhandled failure in a task: ") + e.what();
        net::detail::logger("framework.http.WorkerPool")->error("{}", text);
    } catch (...) {
        net::detail::logger("framework.http.WorkerPool")->error("{}", "Unhandled failure in a task");
    }
    task = nullptr;  // release captures before taking the lock again
}

}  // namespace

WorkerPool::WorkerPool(WorkerPoolSettings settings)
    : max_threads_(settings.max_threads != 0 ? settings.max_threads
                                             : std::max<std::size_t>(200, 8 * net::EventLoops::default_count())),
      keep_alive_(std::clamp(settings.keep_alive, std::chrono::milliseconds(0), longest_keep_alive)),
      max_queued_(settings.max_queued) {}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::on_worker_thread() noexcept { return is_worker; }

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkerPool::post(Task task) {
    if (!try_post(std::move(task))) {
        std::lock_guard lock(mutex_);
        if (stopping_) throw GeneralError("The worker pool is stopped");
        throw GeneralError("The worker pool queue is full");
    }
}

bool WorkerPool::try_post(Task task) {
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    if (!idle_.empty()) {
        // The most recently idle worker: its stack and caches are the warmest,
        // and the ones idle longest are left to end.
        Idle* worker = idle_.back();
        idle_.pop_back();
        worker->task = std::move(task);
        // Under the lock: once it is released the worker may take the task,
        // end and take its signal with it.
        worker->wake.notify_one();
        return true;
    }
    if (threads_.size() < max_threads_) {
        std::size_t number = next_number_++;
        threads_.emplace(
            number, std::thread([this, number, first = std::move(task)]() mutable { run(number, std::move(first)); }));
        return true;
    }
    if (max_queued_ != 0 && tasks_.size() >= max_queued_) return false;
    tasks_.push_back(std::move(task));
    return true;
}

void WorkerPool::run(std::size_t number, Task first) {
    is_worker = true;
    net::detail::ThreadName named("executor-thread-" + std::to_string(number));
    Task task = std::move(first);
    std::unique_lock lock(mutex_, std::defer_lock);
    for (;;) {
        if (task) run_task(task);
        lock.lock();
        if (!tasks_.empty()) {
            task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            continue;
        }
        if (stopping_) return;  // stop() joins this thread
        Idle self;
        idle_.push_back(&self);
        self.wake.wait_for(lock, keep_alive_, [&] { return self.task || stopping_; });
        if (self.task) {  // handed over, and already off the idle list
            task = std::move(self.task);
            lock.unlock();
            continue;
        }
        idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
        if (stopping_) {
            lock.unlock();
            continue;  // help run what is queued, then end
        }
        retire(number, lock);
        return;
    }
}

void WorkerPool::retire(std::size_t number, std::unique_lock<std::mutex>& lock) {
    std::thread previous;
    if (auto mine = threads_.find(number); mine != threads_.end()) {
        previous = std::exchange(ended_, std::move(mine->second));
        threads_.erase(mine);
    }
    lock.unlock();
    // The one that ended before this one has returned from run(): this join is short.
    if (previous.joinable()) previous.join();
}

void WorkerPool::stop() {
    std::map<std::size_t, std::thread> threads;
    std::thread ended;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty() && !ended_.joinable()) return;
        stopping_ = true;
        threads.swap(threads_);
        ended = std::move(ended_);
        for (Idle* worker : idle_) worker->wake.notify_one();
    }
    for (auto& [number, thread] : threads)
        if (thread.joinable()) thread.join();
    if (ended.joinable()) ended.join();
}

}  // namespace framework::http
