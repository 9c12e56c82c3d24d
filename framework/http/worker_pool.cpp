/*
 * Runs queued tasks on threads that are started only when a task finds no idle worker. One mutex
 * guards the queue, the thread list, the stop flag and two counters, idle_ and signals_, which
 * together say how many workers are free and how many of those have been promised a task. try_post
 * hands out wake-ups, run takes them, and stop lets the workers empty the queue before joining
 * them.
 */
#include "framework/http/worker_pool.hpp"

#include "framework/failures.hpp"
#include "framework/net/detail.hpp"
#include "framework/net/event_loops.hpp"

#include <algorithm>
#include <string>

namespace framework::http {

namespace {
thread_local bool is_worker = false;
}  // namespace

WorkerPool::WorkerPool(WorkerPoolSettings settings)
    : max_threads_(settings.max_threads != 0 ? settings.max_threads
                                             : std::max<std::size_t>(16, 8 * net::EventLoops::default_count())),
      max_queued_(settings.max_queued) {
    // Room for the largest pool up front, so adding a thread under the mutex never has to move the
    // list.
    threads_.reserve(max_threads_);
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::on_worker_thread() noexcept { return is_worker; }

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkerPool::post(Task task) {
    if (!try_post(std::move(task))) {
        // try_post only says no, so the reason is looked up under a fresh lock.
        std::lock_guard lock(mutex_);
        if (stopping_) throw GeneralError("The worker pool is stopped");
        throw GeneralError("The worker pool queue is full");
    }
}

bool WorkerPool::try_post(Task task) {
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    // Tasks a woken or new worker is about to take do not count as waiting.
    if (max_queued_ != 0 && threads_.size() >= max_threads_ && tasks_.size() >= max_queued_ + idle_ + signals_)
        return false;
    tasks_.push_back(std::move(task));
    // Wake exactly one idle worker per task; start a new one only when none is idle.
    if (idle_ > 0) {
        // The poster, not the worker, takes the worker off the idle count. A second post that
        // comes before the first worker has woken then sees one fewer idle and picks another
        // worker or starts a thread.
        --idle_;
        ++signals_;
        lock.unlock();
        wake_.notify_one();
        return true;
    }
    if (threads_.size() < max_threads_) {
        std::size_t number = threads_.size() + 1;
        threads_.emplace_back([this, number] { run(number); });
    }
    return true;
}

void WorkerPool::run(std::size_t number) {
    is_worker = true;
    net::detail::ThreadName named("executor-thread-" + std::to_string(number));
    std::unique_lock lock(mutex_);
    for (;;) {
        // The queue is checked before stopping_, so tasks accepted before the stop still run.
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                std::string text = std::string("Unhandled failure in a task: ") + e.what();
                net::detail::logger("framework.http.WorkerPool")->error("{}", text);
            } catch (...) {
                net::detail::logger("framework.http.WorkerPool")->error("{}", "Unhandled failure in a task");
            }
            task = nullptr;  // release captures outside the lock
            lock.lock();
            continue;
        }
        if (stopping_) break;
        ++idle_;
        wake_.wait(lock, [this] { return signals_ > 0 || stopping_; });
        // A signalled worker was already taken off idle_ by try_post; one woken by the stop alone
        // must take itself off.
        if (signals_ > 0)
            --signals_;
        else
            --idle_;
    }
}

void WorkerPool::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
        // The threads are moved out so that they can be joined without the mutex, which the
        // workers need to drain the queue. A later call finds the list empty and returns.
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& thread : threads)
        if (thread.joinable()) thread.join();
}

}  // namespace framework::http
