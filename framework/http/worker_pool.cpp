#include "framework/http/worker_pool.hpp"

#include "framework/failures.hpp"
#include "framework/net/detail.hpp"
#include "framework/net/event_loops.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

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

WorkerPool::WorkerPool(WorkerPoolSettings settings, ThreadStarter start)
    : max_threads_(settings.max_threads != 0 ? settings.max_threads
                                             : std::max<std::size_t>(200, 8 * net::EventLoops::default_count())),
      keep_alive_(std::clamp(settings.keep_alive, std::chrono::milliseconds(0), longest_keep_alive)),
      max_queued_(settings.max_queued),
      start_(start ? std::move(start) : [](std::function<void()> body) { return std::thread(std::move(body)); }) {}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::on_worker_thread() noexcept { return is_worker; }

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

std::size_t WorkerPool::busy() const {
    std::lock_guard lock(mutex_);
    return threads_.size() - idle_.size();
}

void WorkerPool::post(Task task) {
    if (const char* refused = take(task)) throw GeneralError(refused);
}

bool WorkerPool::try_post(Task task) { return take(task) == nullptr; }

void WorkerPool::hand(Worker& worker, Task task) {
    // Under the worker's own lock, which only it shares: once released, the
    // worker may run the task, end and take its signal with it.
    std::lock_guard lock(worker.mutex);
    worker.task = std::move(task);
    worker.wake.notify_one();
}

const char* WorkerPool::take(Task& task) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> failure;
    for (;;) {
        if (stopping_) return "The worker pool is stopped";
        if (!idle_.empty()) {
            // The most recently idle worker: its stack and caches are the warmest,
            // and the ones idle longest are left to end.
            Worker* worker = idle_.back();
            idle_.pop_back();
            lock.unlock();
            hand(*worker, std::move(task));
            return nullptr;
        }
        if (live() < max_threads_) {
            failure = start_worker(task);
            if (!failure) return nullptr;
            break;
        }
        if (!ended_) break;
        join_ended(lock);  // at the bound, and one place is held by a worker that has ended
    }
    const char* refused = nullptr;
    if (failure && threads_.empty()) {
        refused = "No worker runs and none can start";  // none would come back for a queued task
    } else if (max_queued_ != 0 && tasks_.size() >= max_queued_) {
        refused = "The worker pool queue is full";
    } else {
        tasks_.push_back(std::move(task));
    }
    const std::size_t running = threads_.size();
    const bool first_failure = failure && !std::exchange(start_failing_, true);
    lock.unlock();
    if (first_failure)
        net::detail::logger("framework.http.WorkerPool")
            ->error("{}", "Cannot start a worker thread (" + *failure + "): " +
                              (running == 0 ? "no worker runs, tasks are refused"
                                            : "tasks wait for the " + std::to_string(running) + " running"));
    return refused;
}

std::optional<std::string> WorkerPool::start_worker(Task& task) {
    auto worker = std::make_unique<Worker>();
    Worker& self = *worker;
    self.number = next_number_;
    self.task = std::move(task);  // the thread's start orders this before its first read
    try {
        self.thread = start_([this, &self] { run(self); });
    } catch (const std::system_error& e) {
        task = std::move(self.task);
        return e.what();
    }
    ++next_number_;
    start_failing_ = false;
    threads_.emplace(self.number, std::move(worker));
    return std::nullopt;
}

void WorkerPool::join_ended(std::unique_lock<std::mutex>& lock) {
    auto ended = std::move(ended_);
    ++joining_;
    lock.unlock();
    ended->thread.join();
    ended.reset();
    lock.lock();
    --joining_;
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

void WorkerPool::run(Worker& self) {
    is_worker = true;
    net::detail::ThreadName named("executor-thread-" + std::to_string(self.number));
    Task task = std::move(self.task);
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
        if (retire(self, lock)) return;
        lock.unlock();  // a task came meanwhile, or the pool stops: help run what is queued
    }
}

bool WorkerPool::retire(Worker& self, std::unique_lock<std::mutex>& lock) {
    // The one that ended before is joined first, while this worker still
    // serves: an ended worker never waits for another, so a join is short
    // and ended threads cannot pile up behind one another.
    for (;;) {
        if (stopping_ || !tasks_.empty()) return false;
        if (!ended_) break;
        join_ended(lock);
    }
    auto mine = threads_.find(self.number);
    ended_ = std::move(mine->second);
    threads_.erase(mine);
    return true;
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
    // Those being joined by a poster or a worker are left to it: they run nothing of the pool's.
    for (auto& [number, worker] : threads)
        if (worker->thread.joinable()) worker->thread.join();
    if (ended && ended->thread.joinable()) ended->thread.join();
}

}  // namespace framework::http
