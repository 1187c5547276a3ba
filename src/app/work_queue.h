#pragma once
// Jobs that run on worker threads while the frame loop renders the next
// frames: PNG encoding for dumps and captures, and the feed of ffmpeg. At most
// `capacity` jobs wait at once, so that push() holds back a loop that runs
// ahead and memory stays bounded. With one thread the jobs run in the order
// they were pushed.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A job returns false with the reason in its argument; later jobs still run
// (they are usually of the same kind and fail alike) but the queue has failed.
// A job that runs out of memory fails with that reason.
using work_job = std::function<bool(std::string* error)>;

class work_queue {
public:
    work_queue(int32_t threads, int32_t capacity);
    ~work_queue();  // runs what is queued, then stops the threads
    work_queue(const work_queue&) = delete;
    work_queue& operator=(const work_queue&) = delete;

    // Frame loop: queues a job, waiting while `capacity` jobs are queued.
    // False, with the job dropped, when a stop signal came meanwhile: a
    // worker held up outside (an encoder that does not read) cannot hold the
    // run after it.
    bool push(work_job job);

    // Waits until every job pushed so far has run. False if any job failed.
    bool drain();

    // The same, giving up after `milliseconds`: true once all have run.
    bool drained_within(int32_t milliseconds);

    bool failed() const;
    std::string error() const;  // the first failure's reason
    int64_t jobs_done() const;  // jobs that have finished, failed or not

private:
    void run();
    void stop_threads();

    mutable std::mutex mutex_;
    std::condition_variable wake_, room_, idle_;
    std::deque<work_job> jobs_;
    int32_t capacity_;
    int32_t running_ = 0;
    int64_t done_ = 0;
    bool stopping_ = false;
    std::string error_;
    bool failed_ = false;
    std::vector<std::thread> threads_;
};

// Half of the memory this process may still take (the machine's physical
// memory, or less under an address-space or data limit): what the frames of an
// offline run and their pictures on the way to disk may take together.
int64_t memory_budget_bytes();

// Workers for PNG encoding: the cores besides the one that renders, at least
// one, at most 16.
int32_t encoding_threads();
