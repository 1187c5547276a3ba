/*
 * Runs queued jobs on a fixed set of threads, with one mutex guarding the queue, the counters and
 * the error. push waits on room_, the workers on wake_ and the drains on idle_. A worker lets go
 * of the mutex while its job runs, and on stopping the workers empty the queue before they leave.
 */
#include "app/work_queue.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

#include "platform/machine_limits.h"
#include "platform/system.h"

work_queue::work_queue(int32_t threads, int32_t capacity) : capacity_(std::max(1, capacity)) {
    try {
        // A thread may enter run() before the constructor ends; threads_ is the last member, so
        // what run() uses is already built.
        for (int32_t i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { run(); });
    } catch (...) {
        // No thread to be had (a process or memory limit): the ones made go again.
        stop_threads();
        throw;
    }
}

work_queue::~work_queue() { stop_threads(); }

void work_queue::stop_threads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

bool work_queue::push(work_job job) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (static_cast<int32_t>(jobs_.size()) >= capacity_) {
        // A stop request does not notify room_, hence the 50 ms wait and a fresh look each time
        // round. With room in the queue the request is not looked at and the job goes in.
        if (stop_requested()) return false;
        room_.wait_for(lock, std::chrono::milliseconds(50));
    }
    jobs_.push_back(std::move(job));
    lock.unlock();
    wake_.notify_one();
    return true;
}

void work_queue::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and nothing left to do
        work_job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Counted under the same lock as the removal, or drain could see an empty queue and no
        // running job while this one is in hand.
        ++running_;
        lock.unlock();
        room_.notify_one();
        std::string why;
        bool ok = false;
        try {
            ok = job(&why);
        } catch (const std::bad_alloc&) {
            why = "out of memory";
        } catch (const std::exception& e) {
            why = e.what();
        }
        lock.lock();
        --running_;
        ++done_;
        if (!ok && !failed_) {
            failed_ = true;
            error_ = why;
        }
        if (jobs_.empty() && running_ == 0) idle_.notify_all();
    }
}

bool work_queue::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
    return !failed_;
}

bool work_queue::drained_within(int32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                          [this] { return jobs_.empty() && running_ == 0; });
}

bool work_queue::failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

std::string work_queue::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

int64_t work_queue::jobs_done() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

int32_t encoding_threads() {
    int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when it cannot tell, and the clamp lifts -1 to 1. 8 cores
    // give 7, 32 give 16.
    return std::clamp(cores - 1, 1, 16);
}

int64_t memory_budget_bytes() { return memory_available_bytes() / 2; }
