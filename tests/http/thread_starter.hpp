#pragma once
// A worker pool's thread starter for tests: it refuses starts as the system
// does past its thread limit, and counts the pool's threads from just before
// each starts until its body has returned (a part of its life in the pool,
// so the count never exceeds the threads the pool has).
//
//   tests::http::ThreadStarter threads;
//   threads.refuse(tests::http::ThreadStarter::Refuse::All);
//   WorkerPool pool{{.max_threads = 4}, threads.starter()};
//
// A slow exit (the time a thread takes to end after its body, long on a
// loaded system) makes a pool's joins of ended threads slow, so any thread
// left out of the count while it waits for one shows in the peak.
#include "framework/http/worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

namespace tests::http {

class ThreadStarter {
public:
    enum class Refuse { None, All, EverySecond };

    // Refuses every start once `n` more have been let through.
    void allow(int n) {
        std::lock_guard lock(mutex_);
        allowed_ = n;
    }
    void slow_exit(std::chrono::microseconds exit) { exit_ = exit; }
    void refuse(Refuse refuse) {
        std::lock_guard lock(mutex_);
        refuse_ = refuse;
        allowed_ = -1;
    }

    framework::http::WorkerPool::ThreadStarter starter() {
        return [this](std::function<void()> body) {
            if (refused_now())
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            int now = ++alive_;
            for (int seen = peak_.load(); now > seen && !peak_.compare_exchange_weak(seen, now);) {
            }
            try {
                return std::thread([this, body = std::move(body), exit = exit_] {
                    body();
                    --alive_;
                    if (exit.count() > 0) std::this_thread::sleep_for(exit);
                });
            } catch (...) {
                --alive_;
                throw;
            }
        };
    }

    int alive() const { return alive_.load(); }
    int peak() const { return peak_.load(); }
    int refused() const {
        std::lock_guard lock(mutex_);
        return refused_;
    }

private:
    bool refused_now() {
        std::lock_guard lock(mutex_);
        bool refused;
        if (allowed_ >= 0) {
            refused = allowed_ == 0;
            if (!refused) --allowed_;
        } else {
            refused = refuse_ == Refuse::All || (refuse_ == Refuse::EverySecond && ++starts_ % 2 == 0);
        }
        if (refused) ++refused_;
        return refused;
    }

    mutable std::mutex mutex_;
    std::chrono::microseconds exit_{0};  // set before the pool starts
    int allowed_ = -1;  // -1: as refuse_ says
    Refuse refuse_ = Refuse::None;
    int starts_ = 0;
    int refused_ = 0;
    std::atomic<int> alive_{0}, peak_{0};
};

}  // namespace tests::http
