#include "app/frame_pipeline.h"

#include <algorithm>

#include "engine/raytrace/tracestate.h"

// A worker keeps its sampler storage and frame buffer from frame to frame,
// warm in its processor's caches.
struct frame_pipeline::worker {
    tracestate ts{};
    sampler_worker scratch{&ts, {}, {}, {}};
    frame_sampler sampler;
    std::vector<packedcolor> frame;
    std::thread thread;
};

frame_pipeline::frame_pipeline(int threads) {
    threads = std::max(threads, 1);
    const int jobs = 2 * threads;
    parked_.assign(jobs, nullptr);
    for (int i = 0; i < jobs; ++i) {
        jobs_.push_back(std::make_unique<frame_job>());
        jobs_.back()->owner = this;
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

void frame_pipeline::set_exposure(float gain, float brightness) {
    std::lock_guard<std::mutex> lock(chain_mutex_);
    chain_gain_ = gain;
    chain_brightness_ = brightness;
}

frame_job* frame_pipeline::free_job() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return nullptr;
    frame_job* job = free_.back();
    free_.pop_back();
    return job;
}

void frame_pipeline::submit(frame_job* job, int64_t n, float row_time, bool has_scene, bool restart_exposure,
                            const render_settings& settings, const uint8_t* mask) {
    frame_job& j = *job;
    j.n = n;
    j.row_time = row_time;
    j.has_scene = has_scene;
    j.restart_exposure = restart_exposure;
    j.settings = settings;
    j.mask = mask;
    j.done = false;
    j.lit = false;
    j.chain = has_scene ? next_chain_++ : -1;
    if (has_scene) {
        // The pools as the scene build left them, clip ranges moved to the copy.
        j.quadrics.assign(quadric_pool, quadric_pool_end);
        j.planes.assign(clipplane_pool, clipplane_pool_end);
        for (quadric& q : j.quadrics) {
            if (!q.clip_begin) continue;
            q.clip_begin = j.planes.data() + (q.clip_begin - clipplane_pool);
            q.clip_end = j.planes.data() + (q.clip_end - clipplane_pool);
        }
        std::copy(working_lights, working_lights + light_count, j.lights);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.push_back(job);
        queue_.push_back(job);
    }
    work_.notify_one();
}

frame_job* frame_pipeline::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (order_.empty()) return nullptr;
    frame_job* job = order_.front();
    finished_.wait(lock, [job] { return job->done; });
    order_.pop_front();
    return job;
}

void frame_pipeline::release(frame_job* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(job);
}

void frame_pipeline::worker_main(worker& w) {
    for (;;) {
        frame_job* job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            job = queue_.front();
            queue_.pop_front();
        }
        render(*job, w);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->done = true;
        }
        finished_.notify_all();
    }
}

void frame_pipeline::light(frame_job& job, bool rendered) {
    job.gain = exposure_step(job.gain, job.brightness);
    if (rendered) {
        expose_lights(job.lights, job.exposed, job.gain);
        job.brightness = coarse_lighting(*job.sampler, *job.scratch);
    }
}

// With the lock held and the job's turn come: lights it and every frame
// parked behind it, in order, publishing each.
void frame_pipeline::run_chain(frame_job& first, bool rendered, std::unique_lock<std::mutex>& lock) {
    const int64_t slots = static_cast<int64_t>(parked_.size());
    frame_job* job = &first;
    bool render = rendered;
    while (job) {
        job->gain = job->restart_exposure ? 1.0f : chain_gain_;
        job->brightness = job->restart_exposure ? 1024.0f : chain_brightness_;  // until it measures its own
        lock.unlock();
        light(*job, render);
        lock.lock();
        chain_gain_ = job->gain;
        chain_brightness_ = job->brightness;
        chain_published_ = job->chain;
        job->lit = true;
        frame_job*& next = parked_[(job->chain + 1) % slots];
        job = next && next->chain == chain_published_ + 1 ? next : nullptr;
        if (job) next = nullptr;
        render = true;  // a parked frame always waits with its samples traced
    }
    chain_cv_.notify_all();
}

float frame_pipeline::light_coarse(void* context, frame_sampler& fs, sampler_worker& w) {
    frame_job& job = *static_cast<frame_job*>(context);
    frame_pipeline& p = *job.owner;
    job.sampler = &fs;
    job.scratch = &w;
    std::unique_lock<std::mutex> lock(p.chain_mutex_);
    if (p.chain_published_ == job.chain - 1) {
        p.run_chain(job, true, lock);
    } else {
        // Not our turn: the frame before lights this one when it is done.
        p.parked_[job.chain % static_cast<int64_t>(p.parked_.size())] = &job;
        p.chain_cv_.wait(lock, [&] { return job.lit; });
    }
    return job.brightness;
}

void frame_pipeline::render(frame_job& job, worker& w) {
    const int32_t width = job.settings.width, height = job.settings.height;
    job.pixels.resize(static_cast<size_t>(width) * height);
    if (!job.has_scene) {
        std::fill(job.pixels.begin(), job.pixels.end(), uint16_t{0});
        return;
    }
    w.frame.resize(static_cast<size_t>(width + 1) * (height + 1));
    // The positions now, for the geometry; the colours once the exposure is known.
    std::copy(job.lights, job.lights + light_count, job.exposed);
    trace_scene_setup(*job.scene, job.quadrics.data(), static_cast<int32_t>(job.quadrics.size()), job.exposed);
    render_settings st = job.settings;
    st.saturate = false;  // the conversion saturates a frame without glow
    const render_hooks hooks = {light_coarse, &job};
    render_frame(w.sampler, w.scratch, *job.scene, w.frame.data(), st, hooks);
    if (!job.lit) {
        // Nothing rendered (no storage): the gain still moves on, the
        // brightness stays; the frame is black.
        std::unique_lock<std::mutex> lock(chain_mutex_);
        chain_cv_.wait(lock, [&] { return chain_published_ == job.chain - 1; });
        run_chain(job, false, lock);
        lock.unlock();
        std::fill(job.pixels.begin(), job.pixels.end(), uint16_t{0});
        return;
    }
    convert_frame(w.frame.data(), width, height, !st.glow, job.pixels.data());
    if (job.mask) {
        mask_layout_setup(job.layout, width, height);
        apply_mask(job.mask, job.layout, job.pixels.data());
    }
}
