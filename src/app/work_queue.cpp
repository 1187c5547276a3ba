#include "app/work_queue.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

work_queue::work_queue(int32_t threads, int32_t capacity) : capacity_(std::max(1, capacity)) {
    for (int32_t i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { run(); });
}

work_queue::~work_queue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void work_queue::push(work_job job) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return static_cast<int32_t>(jobs_.size()) < capacity_; });
    jobs_.push_back(std::move(job));
    lock.unlock();
    wake_.notify_one();
}

void work_queue::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and nothing left to do
        work_job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        lock.unlock();
        room_.notify_one();
        std::string why;
        bool ok = job(&why);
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
    return std::clamp(cores - 1, 1, 16);
}

int64_t memory_budget_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return int64_t{4} << 30;  // unknown: as on a small desktop
    return static_cast<int64_t>(pages) * page / 2;
}
