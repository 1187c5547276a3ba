#pragma once
// A fixed set of threads that run the tasks of one job at a time: the frame
// renderer splits a frame into tasks (bands of block rows) and waits until all
// are done. The threads are started once, with the pool; nothing is created
// per job. A thread with no task to take sleeps in the kernel after a short
// spin, so an idle pool, or one on a host with more threads than cores, costs
// next to nothing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class worker_pool {
public:
    // `threads` counts the caller of run(): a pool of 1 starts no thread and
    // runs every task on the caller.
    explicit worker_pool(int threads);
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    int threads() const { return threads_; }

    // Runs fn(task, worker) for every task in 0..tasks-1, each once, on the
    // threads of the pool (worker 0 is the caller, 1..threads-1 the pool's);
    // returns when all have returned. A worker index is never used by two
    // tasks at the same time, so per-worker scratch needs no lock. Tasks are
    // taken in order (a task is started only after every lower one), so a
    // task may wait for a step of a later task that waits for nothing (see
    // pool_flag), and for any step of an earlier one. One job at a time: run
    // is not reentrant.
    template <class F>
    void run(int tasks, F&& fn) {
        run_on(threads_, tasks, static_cast<F&&>(fn));
    }
    // The same on the caller and helpers 1..workers-1 only (at least the
    // caller, at most all); the others are not woken. On one worker the
    // tasks run in order on the caller, so none may wait for a later one.
    template <class F>
    void run_on(int workers, int tasks, F&& fn) {
        auto trampoline = [](void* f, int task, int worker) { (*static_cast<F*>(f))(task, worker); };
        run_job(workers, tasks, trampoline, &fn);
    }

private:
    using task_fn = void (*)(void*, int, int);
    void run_job(int workers, int tasks, task_fn fn, void* context);
    void take_tasks(int worker);  // runs tasks of the current job until none is left
    void helper_main(int worker);

    int threads_;
    std::vector<std::thread> helpers_;
    // Per helper, moved on for every job it is to join and for stop; an idle
    // helper waits on its own.
    struct alignas(64) wake_word {
        std::atomic<uint32_t> value{0};
    };
    std::unique_ptr<wake_word[]> wake_;
    // The current job. claim_ holds the job's task count in its high half
    // and the next task in its low half: one atomic add takes a task, and
    // the count it comes with says whether the task exists, whichever job
    // the adding thread thought it was in. fn_ and context_ are written
    // before claim_ and read after a successful claim, while the job cannot
    // end. remaining_ counts the tasks not finished; its last decrement
    // wakes the caller.
    alignas(64) std::atomic<uint64_t> claim_{0};
    std::atomic<task_fn> fn_{nullptr};
    std::atomic<void*> context_{nullptr};
    alignas(64) std::atomic<int32_t> remaining_{0};
    std::atomic<bool> stop_{false};
};

// A step counter that the tasks of one job raise for each other: a task
// raises it when a step is done, another waits until it reaches a step. A
// waiter spins briefly, then sleeps in the kernel.
class pool_flag {
public:
    // Before the job (no task running): back to `value`.
    void reset(uint32_t value = 0) { value_.store(value, std::memory_order_relaxed); }
    // The step `value` is done: what the raising task wrote before is seen
    // by every task that has waited for it.
    void raise(uint32_t value) {
        value_.store(value, std::memory_order_release);
        value_.notify_all();
    }
    void wait_for(uint32_t value) const;
    uint32_t value() const { return value_.load(std::memory_order_acquire); }

private:
    std::atomic<uint32_t> value_{0};
};
