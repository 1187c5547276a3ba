/*
 * Shares the tasks of a job among the calling thread and the helpers through one atomic counter.
 * run_job publishes the job, raises the wake word of each helper it wants, then takes tasks itself
 * through take_tasks, as the helpers do from helper_main. Whoever finishes the last task wakes the
 * caller. Each wait spins for a short time first and then sleeps on the atomic it watches.
 */
#include "engine/support/worker_pool.h"

#include <chrono>

namespace {

// The jobs of one frame follow each other within microseconds: a thread that
// has just finished looks for the next job (or step) this long before it
// sleeps. Longer spins only take the cores from other work on a busy host.
constexpr auto spin_time = std::chrono::microseconds(20);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until done() or the spin time is over; true if done.
template <class Done>
bool spin_until(Done done) {
    if (done()) return true;
    const auto until = std::chrono::steady_clock::now() + spin_time;
    for (int i = 1;; ++i) {
        relax();
        if (done()) return true;
        if ((i & 31) == 0 && std::chrono::steady_clock::now() > until) return false;
    }
}

}  // namespace

worker_pool::worker_pool(int threads)
    : threads_(threads < 1 ? 1 : threads), wake_(std::make_unique<wake_word[]>(threads_)) {
    helpers_.reserve(threads_ - 1);
    for (int w = 1; w < threads_; ++w) helpers_.emplace_back([this, w] { helper_main(w); });
}

worker_pool::~worker_pool() {
    // Relaxed is enough: the release add on the wake word publishes it to the helper that acquires
    // that word.
    stop_.store(true, std::memory_order_relaxed);
    for (int w = 1; w < threads_; ++w) {
        wake_[w].value.fetch_add(1, std::memory_order_release);
        wake_[w].value.notify_one();
    }
    for (std::thread& t : helpers_) t.join();
}

void worker_pool::take_tasks(int worker) {
    for (;;) {
        const uint64_t claim = claim_.fetch_add(1, std::memory_order_acq_rel);
        const uint32_t task = static_cast<uint32_t>(claim), tasks = static_cast<uint32_t>(claim >> 32);
        // With 3 tasks claim_ starts at 3 << 32; the adds return tasks 0, 1, 2, then 3, which
        // leaves before fn_ and context_ are used, as the caller may have returned by then.
        if (task >= tasks) return;
        fn_.load(std::memory_order_relaxed)(context_.load(std::memory_order_relaxed), static_cast<int>(task),
                                           worker);
        if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) remaining_.notify_all();
    }
}

void worker_pool::helper_main(int worker) {
    std::atomic<uint32_t>& wake = wake_[worker].value;
    uint32_t seen = 0;
    for (;;) {
        if (!spin_until([&] { return wake.load(std::memory_order_acquire) != seen; })) {
            wake.wait(seen, std::memory_order_acquire);
            continue;  // woken, perhaps spuriously: look again
        }
        // Takes the latest count, so several raises missed meanwhile become one pass; the caller
        // can finish a job without this helper.
        seen = wake.load(std::memory_order_acquire);
        if (stop_.load(std::memory_order_relaxed)) return;
        take_tasks(worker);
    }
}

void worker_pool::run_job(int workers, int tasks, task_fn fn, void* context) {
    if (tasks <= 0) return;
    workers = workers < 1 ? 1 : workers > threads_ ? threads_ : workers;
    if (workers > tasks) workers = tasks;
    if (workers == 1) {
        for (int t = 0; t < tasks; ++t) fn(context, t, 0);
        return;
    }
    fn_.store(fn, std::memory_order_relaxed);
    context_.store(context, std::memory_order_relaxed);
    // Set before claim_, since a helper late from an earlier job may take a task the moment claim_
    // changes.
    remaining_.store(tasks, std::memory_order_relaxed);
    claim_.store(static_cast<uint64_t>(tasks) << 32, std::memory_order_release);
    for (int w = 1; w < workers; ++w) {
        wake_[w].value.fetch_add(1, std::memory_order_release);
        wake_[w].value.notify_one();
    }
    take_tasks(0);
    if (spin_until([&] { return remaining_.load(std::memory_order_acquire) == 0; })) return;
    // The wait returns at once if the count has moved since it was loaded, so the last notify
    // cannot be missed.
    for (int32_t left; (left = remaining_.load(std::memory_order_acquire)) != 0;) remaining_.wait(left);
}

void pool_flag::wait_for(uint32_t value) const {
    if (spin_until([&] { return value_.load(std::memory_order_acquire) >= value; })) return;
    for (uint32_t now; (now = value_.load(std::memory_order_acquire)) < value;) value_.wait(now);
}
