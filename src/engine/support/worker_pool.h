#pragma once
// A fixed set of threads that run the tasks of one job at a time: the frame
// renderer splits each pass of a frame into tasks (bands of block rows) and
// waits until all are done before the next pass. The threads are started once,
// with the pool; nothing is created per job.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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
    // handed out in order. One job at a time: run is not reentrant.
    template <class F>
    void run(int tasks, F&& fn) {
        auto trampoline = [](void* f, int task, int worker) { (*static_cast<F*>(f))(task, worker); };
        run_job(tasks, trampoline, &fn);
    }

private:
    using task_fn = void (*)(void*, int, int);
    void run_job(int tasks, task_fn fn, void* context);
    void work(uint32_t generation, int worker);  // takes tasks of that job until none is left
    void helper_main(int worker);

    int threads_;
    std::vector<std::thread> helpers_;
    // The current job, under mutex_. generation_ moves on for every job (and
    // for stop); the helpers spin on it for a while, then sleep on job_posted_.
    std::mutex mutex_;
    std::condition_variable job_posted_, job_done_;
    std::atomic<uint32_t> generation_{0};
    int tasks_ = 0, next_ = 0, done_ = 0;
    task_fn fn_ = nullptr;
    void* context_ = nullptr;
    bool stop_ = false;
};
