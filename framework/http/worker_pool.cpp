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

void WorkerPool::hand(Worker& worker, Task task) {
    // Under the worker's own lock, which only it shares: once released, the
    // worker may run the task, end and take its signal with it.
    std::lock_guard lock(worker.mutex);
    worker.task = std::move(task);
    worker.wake.notify_one();
}

bool WorkerPool::try_post(Task task) {
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    if (!idle_.empty()) {
        // The most recently idle worker: its stack and caches are the warmest,
        // and the ones idle longest are left to end.
        Worker* worker = idle_.back();
        idle_.pop_back();
        lock.unlock();
        hand(*worker, std::move(task));
        return true;
    }
    if (threads_.size() < max_threads_) {
        std::size_t number = next_number_++;
        auto worker = std::make_unique<Worker>();
        worker->number = number;
        Worker& self = *worker;
        self.thread = std::thread([this, &self, first = std::move(task)]() mutable { run(self, std::move(first)); });
        threads_.emplace(number, std::move(worker));
        return true;
    }
    if (max_queued_ != 0 && tasks_.size() >= max_queued_) return false;
    tasks_.push_back(std::move(task));
    return true;
}

WorkerPool::Task WorkerPool::wait_for_task(Worker& self) {
    std::unique_lock own(self.mutex);
    if (self.wake.wait_for(own, keep_alive_, [&] { return self.task || self.stop; })) return std::move(self.task);
    own.unlock();
    // Idle too long: leave the list, unless a poster has just taken this
    // worker from it, in which case its task is on the way.
    {
        std::lock_guard lock(mutex_);
        if (auto it = std::find(idle_.begin(), idle_.end(), &self); it != idle_.end()) {
            idle_.erase(it);
            return nullptr;
        }
    }
    own.lock();
    self.wake.wait(own, [&] { return self.task || self.stop; });
    return std::move(self.task);
}

void WorkerPool::run(Worker& self, Task first) {
    is_worker = true;
    net::detail::ThreadName named("executor-thread-" + std::to_string(self.number));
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
        idle_.push_back(&self);
        lock.unlock();
        task = wait_for_task(self);
        if (task) continue;
        lock.lock();
        if (stopping_) {
            lock.unlock();
            continue;  // help run what is queued, then end
        }
        retire(self, lock);
        return;
    }
}

void WorkerPool::retire(Worker& self, std::unique_lock<std::mutex>& lock) {
    std::unique_ptr<Worker> previous;
    if (auto mine = threads_.find(self.number); mine != threads_.end()) {
        previous = std::exchange(ended_, std::move(mine->second));
        threads_.erase(mine);
    }
    lock.unlock();
    // The one that ended before this one has returned from run(): this join is short.
    if (previous && previous->thread.joinable()) previous->thread.join();
}

void WorkerPool::stop() {
    std::map<std::size_t, std::unique_ptr<Worker>> threads;
    std::unique_ptr<Worker> ended;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty() && !ended_) return;
        stopping_ = true;
        threads.swap(threads_);
        ended = std::move(ended_);
        for (Worker* worker : idle_) {
            std::lock_guard own(worker->mutex);
            worker->stop = true;
            worker->wake.notify_one();
        }
        idle_.clear();
    }
    for (auto& [number, worker] : threads)
        if (worker->thread.joinable()) worker->thread.join();
    if (ended && ended->thread.joinable()) ended->thread.join();
}

}  // namespace framework::http
