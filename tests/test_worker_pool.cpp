// The worker pool: every task of a job runs once, a worker's scratch is never
// shared by two tasks at a time, tasks may wait for steps of other tasks as
// the pool's order allows, and an idle pool sleeps instead of spinning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "engine/support/worker_pool.h"

namespace {

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Many jobs back to back, of every size around the thread count: each task
// runs exactly once per job, and no two tasks hold one worker index at once.
TEST(WorkerPool, EveryTaskOnceAndEachWorkerOneTaskAtATime) {
    for (int threads : {1, 2, 3, 8}) {
        worker_pool pool(threads);
        ASSERT_EQ(pool.threads(), threads);
        std::vector<std::atomic<int>> busy(threads);
        for (int job = 0; job < 2000; ++job) {
            const int tasks = job % 19;
            std::vector<std::atomic<int>> runs(tasks);
            std::atomic<bool> shared{false};
            pool.run(tasks, [&](int task, int worker) {
                if (busy[worker].fetch_add(1) != 0) shared = true;
                runs[task].fetch_add(1);
                busy[worker].fetch_sub(1);
            });
            ASSERT_FALSE(shared) << threads << " threads, job " << job << ": a worker index ran two tasks at once";
            for (int t = 0; t < tasks; ++t)
                ASSERT_EQ(runs[t].load(), 1) << threads << " threads, job " << job << ", task " << t;
        }
    }
}

// What a job's tasks write, the next job's tasks read, on any thread: each
// job doubles every entry of an array that the job before filled.
TEST(WorkerPool, AJobSeesWhatTheJobBeforeWrote) {
    for (int threads : {2, 4, 9}) {
        worker_pool pool(threads);
        std::vector<uint64_t> data(4096, 1);
        for (int job = 0; job < 300; ++job) {
            const int tasks = 1 + job % 23;
            pool.run_on(1 + job % threads, tasks, [&](int task, int) {
                const size_t begin = data.size() * task / tasks, end = data.size() * (task + 1) / tasks;
                for (size_t i = begin; i < end; ++i) data[(i * 7) % data.size()] *= 3;
            });
        }
        uint64_t expect = 1;
        for (int job = 0; job < 300; ++job) expect *= 3;
        for (uint64_t v : data) ASSERT_EQ(v, expect) << threads << " threads";
    }
}

// Fewer threads than tasks, each task waiting for a step of the next one
// that waits for nothing (as a band waits for the band below to make its top
// edge), and for the whole of the one before: the job ends.
TEST(WorkerPool, TasksWaitForLaterTasksFirstStepsWithoutDeadlock) {
    for (int threads : {2, 3, 5}) {
        worker_pool pool(threads);
        for (int round = 0; round < 50; ++round) {
            const int tasks = 4 * threads + round % 7;
            std::vector<pool_flag> flags(tasks);
            std::vector<int> order;
            std::atomic<int> done{0};
            pool.run(tasks, [&](int task, int) {
                flags[task].raise(1);                                 // first step: waits for nothing
                if (task > 0) flags[task - 1].wait_for(2);            // all of the task before
                if (task + 1 < tasks) flags[task + 1].wait_for(1);    // first step of the task after
                flags[task].raise(2);
                done.fetch_add(1);
            });
            ASSERT_EQ(done.load(), tasks) << threads << " threads, round " << round;
        }
    }
}

// A pool with nothing to do uses next to no processor time: its threads
// sleep after a short spin.
TEST(WorkerPool, AnIdlePoolSleeps) {
    worker_pool pool(8);
    pool.run(16, [](int, int) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the spin
    const double before = process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double used = process_cpu_seconds() - before;
    EXPECT_LT(used, 0.05) << "seven idle threads used " << used << " s of processor time in 0.3 s";
}

}  // namespace
