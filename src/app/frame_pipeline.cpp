#include "app/frame_pipeline.h"

#include <algorithm>

#include "engine/raytrace/tracestate.h"

struct frame_pipeline::worker {
    sampler_worker scratch;
    std::thread thread;
};

frame_pipeline::frame_pipeline(int threads, bool pictures) : pictures_(pictures) {
    threads = std::max(threads, 1);
    const int jobs = 2 * threads;
    parked_.assign(jobs, nullptr);
    results_.resize(static_cast<size_t>(4 * threads));
    for (int i = 0; i < jobs; ++i) {
        jobs_.push_back(std::make_unique<frame_job>());
        free_.push_back(jobs_.back().get());
    }
    for (int i = 0; i < threads; ++i) {
        workers_.push_back(std::make_unique<worker>());
        worker& w = *workers_.back();
        w.thread = std::thread([this, &w] { worker_main(w); });
    }
}

frame_pipeline::~frame_pipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (auto& w : workers_) w->thread.join();
}

frame_pipeline::next frame_pipeline::wait_next(bool stepping) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int64_t window = static_cast<int64_t>(results_.size());
    next e;
    main_.wait(lock, [&] {
        if (stepping && !free_.empty() && next_n_ - oldest_ < window) {
            e.job = free_.back();
            free_.pop_back();
            return true;
        }
        if (oldest_ < next_n_) {
            frame_result& r = results_[oldest_ % window];
            if (!r.ready) return false;
            e.result = &r;
            return true;
        }
        return !stepping;
    });
    return e;
}

void frame_pipeline::submit(frame_job* job, int64_t n, float row_time, bool has_scene, bool restart_exposure,
                            const render_settings& settings, const uint8_t* mask, const picture_format& format,
                            float gain, int64_t index, int64_t number) {
    frame_job& j = *job;
    j.n = n;
    j.look = format.look;
    j.picture_width = format.width;
    j.picture_height = format.height;
    j.given_gain = gain;
    j.index = index;
    j.number = number;
    // The workers only read the maker: what a frame's mask needs is made here,
    // before the first frame that shows it is submitted (the pictures of an
    // offline run keep their size, so it is made once).
    if (pictures_ && mask) maker_.prepare(mask, format.look, format.width, format.height);
    j.row_time = row_time;
    j.has_scene = has_scene;
    j.restart_exposure = restart_exposure;
    j.settings = settings;
    j.mask = mask;
    j.begun = false;
    j.chain = has_scene ? next_chain_++ : -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        next_n_ = n + 1;
        queue_.push_back(job);
    }
    work_.notify_one();
}

void frame_pipeline::release(frame_job* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(job);
}

void frame_pipeline::release(frame_result* result) {
    std::lock_guard<std::mutex> lock(mutex_);
    result->ready = false;
    ++oldest_;
}

void frame_pipeline::finish(frame_job& job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frame_result& r = results_[job.n % static_cast<int64_t>(results_.size())];
        r.n = job.n;
        r.index = job.index;
        r.number = job.number;
        r.row_time = job.row_time;
        r.gain = job.exposure.exposure_gain;
        if (pictures_) {
            r.picture.width = job.picture_width;
            r.picture.height = job.picture_height;
            r.picture.pixels.swap(job.pixels);
            r.picture.pixels32.swap(job.pixels32);
        }
        r.ready = true;
        free_.push_back(&job);
    }
    main_.notify_one();
}

void frame_pipeline::worker_main(worker& w) {
    for (;;) {
        frame_job* job;
        bool second;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stop_ || !lit_.empty() || !queue_.empty(); });
            if (stop_) return;
            second = !lit_.empty();
            std::deque<frame_job*>& from = second ? lit_ : queue_;
            job = from.front();
            from.pop_front();
        }
        if (second) {
            second_half(*job, w);
        } else {
            first_half(*job, w);
        }
    }
}

void frame_pipeline::first_half(frame_job& job, worker& w) {
    const int32_t width = job.settings.width, height = job.settings.height;
    const size_t picture = static_cast<size_t>(job.picture_width) * job.picture_height;
    job.pixels.clear();
    job.pixels32.clear();
    if (pictures_ && job.look == picture_look::high) {
        job.pixels32.assign(picture, 0u);
    } else if (pictures_) {
        job.pixels.assign(picture, uint16_t{0});
    }
    if (!job.has_scene) {
        if (job.given_gain >= 0.0f) job.exposure.exposure_gain = job.given_gain;
        finish(job);
        return;
    }
    job.frame.resize(static_cast<size_t>(width + 1) * (height + 1));
    // The positions now, for the geometry; the colours once the exposure is known.
    frame_scene& g = *job.geometry;
    std::copy(g.working_lights, g.working_lights + light_count, job.exposed);
    trace_scene_setup(*job.scene, g.quadric_pool, g.quadric_count(), job.exposed);
    job.settings.saturate = false;  // the conversion saturates a frame without glow
    job.begun = render_frame_begin(job.sampler, w.scratch, *job.scene, job.frame.data(), job.settings);
    // Lit at once (its turn had come): the second half here, while the
    // frame's samples are still in this processor's caches.
    if (ready_for_light(job, w)) second_half(job, w);
}

void frame_pipeline::light(frame_job& job, worker& w) {
    exposure_state& e = job.exposure;
    e.exposure_gain = job.given_gain >= 0.0f ? job.given_gain
                                             : exposure_step(e.exposure_gain, e.measured_brightness, e.target_brightness);
    if (job.begun) {
        expose_lights(job.geometry->working_lights, job.exposed, e.exposure_gain);
        e.measured_brightness = coarse_lighting(job.sampler, w.scratch);
    }
}

// With the lock held and the job's turn come: lights it and every frame
// waiting behind it, in order, publishing each and handing it on for its
// second half.
void frame_pipeline::run_chain(frame_job& first, worker& w, std::unique_lock<std::mutex>& lock, bool keep_first) {
    const int64_t slots = static_cast<int64_t>(parked_.size());
    for (frame_job* job = &first; job;) {
        job->exposure = job->restart_exposure ? exposure_state{} : chain_exposure_;
        lock.unlock();
        light(*job, w);
        // What the chain needs of the job, before another thread may take it
        // on (and, once it is done, the main thread use it for a new frame).
        const int64_t chain = job->chain;
        const exposure_state exposure = job->exposure;
        if (job->begun) {
            if (!(keep_first && job == &first)) {
                {
                    std::lock_guard<std::mutex> queue_lock(mutex_);
                    lit_.push_back(job);
                }
                work_.notify_one();
            }
        } else {
            // Nothing rendered (no storage): a black frame, done, and the run told.
            render_failed_ = true;
            std::fill(job->pixels.begin(), job->pixels.end(), uint16_t{0});
            std::fill(job->pixels32.begin(), job->pixels32.end(), 0u);
            finish(*job);
        }
        lock.lock();
        chain_exposure_ = exposure;
        chain_published_ = chain;
        frame_job*& next = parked_[(chain + 1) % slots];
        job = next && next->chain == chain + 1 ? next : nullptr;
        if (job) next = nullptr;
    }
}

bool frame_pipeline::ready_for_light(frame_job& job, worker& w) {
    std::unique_lock<std::mutex> lock(chain_mutex_);
    if (chain_published_ == job.chain - 1) {
        const bool begun = job.begun;  // without a render the job is free once run_chain returns
        run_chain(job, w, lock, begun);
        return begun;
    }
    // Not its turn: the frame before lights it when it is done.
    parked_[job.chain % static_cast<int64_t>(parked_.size())] = &job;
    return false;
}

void frame_pipeline::second_half(frame_job& job, worker& w) {
    render_frame_finish(job.sampler, w.scratch, job.settings);
    if (pictures_) {
        const picture_target t{job.picture_width, job.picture_height, job.pixels.empty() ? nullptr : job.pixels.data(),
                               job.pixels32.empty() ? nullptr : job.pixels32.data()};
        maker_.rows(job.frame.data(), job.settings.width, !job.settings.glow, job.mask, t, 0, t.height);
    }
    finish(job);
}
