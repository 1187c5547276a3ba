#include "engine/support/worker_pool.h"

#include <chrono>

namespace {

// Passes of one frame follow each other within microseconds: a thread that
// has just finished looks for the next job for this long before it sleeps.
constexpr auto spin_time = std::chrono::microseconds(200);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

worker_pool::worker_pool(int threads) : threads_(threads < 1 ? 1 : threads) {
    helpers_.reserve(threads_ - 1);
    for (int w = 1; w < threads_; ++w) helpers_.emplace_back([this, w] { helper_main(w); });
}

worker_pool::~worker_pool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        generation_.fetch_add(1, std::memory_order_release);
    }
    job_posted_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void worker_pool::work(uint32_t generation, int worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (generation_.load(std::memory_order_relaxed) == generation && next_ < tasks_) {
        const int task = next_++;
        task_fn fn = fn_;
        void* context = context_;
        lock.unlock();
        fn(context, task, worker);
        lock.lock();
        if (++done_ == tasks_) job_done_.notify_one();
    }
}

void worker_pool::helper_main(int worker) {
    uint32_t seen = 0;
    for (;;) {
        // Spin for the next job, then sleep.
        const auto until = std::chrono::steady_clock::now() + spin_time;
        for (int i = 0; generation_.load(std::memory_order_acquire) == seen; ++i) {
            if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) break;
            relax();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        job_posted_.wait(lock, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
        if (stop_) return;
        seen = generation_.load(std::memory_order_relaxed);
        lock.unlock();
        work(seen, worker);
    }
}

void worker_pool::run_job(int tasks, task_fn fn, void* context) {
    if (tasks <= 0) return;
    if (threads_ == 1 || tasks == 1) {
        for (int t = 0; t < tasks; ++t) fn(context, t, 0);
        return;
    }
    uint32_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_ = tasks;
        next_ = done_ = 0;
        fn_ = fn;
        context_ = context;
        generation = generation_.fetch_add(1, std::memory_order_release) + 1;
    }
    job_posted_.notify_all();
    work(generation, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    job_done_.wait(lock, [&] { return done_ == tasks_; });
}
