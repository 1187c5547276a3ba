#pragma once
// Offline runs (--rows, --dump, captures): several frames in flight, each
// rendered wholly by one worker thread, while the main thread steps the show
// ahead (clock, timeline, rig, scene geometry, all in frame order) and hands
// the finished pictures on in frame order.
//
// The only thing a frame takes from the one before is the exposure: its gain
// follows the previous frame's brightness. A frame is rendered in two halves:
// a worker traces its coarse samples and shades all of them but their light
// colours; then the frame waits, holding no thread, until the frame before is
// lit; whoever lights a frame goes on to light the frames waiting behind it
// (only their coarse light levels and brightness: the chain of exposures runs
// from frame to frame without waking a thread in between); a lit frame's
// second half goes to the next free worker. Workers take second halves before
// new frames, oldest first. The pictures are the ones the frame loop makes one
// frame at a time.
#include <condition_variable>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/picture/display_conversion.h"
#include "engine/picture/picture_maker.h"
#include "engine/raytrace/trace_scene.h"
#include "engine/sampler/framegrid.h"
#include "engine/sampler/render_frame.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/scene.h"

// One frame on its way: what the main thread built of the show, the worker's
// render and the finished picture.
struct frame_job {
    // Built by the main thread: scene_geometry fills `geometry` (camera space,
    // light colours before the exposure) before the job is submitted.
    int64_t n = 0;
    float row_time = 0.0f;
    bool has_scene = false;        // no scene: a black frame
    bool restart_exposure = false; // the show started again: gain 1, brightness 1024
    std::unique_ptr<frame_scene> geometry = std::make_unique<frame_scene>();
    render_settings settings{};
    const uint8_t* mask = nullptr;
    picture_look look = picture_look::designed;
    int32_t picture_width = 0, picture_height = 0;  // the settings' size, or a fraction (supersampled)
    float given_gain = -1.0f;   // from an exposure track; negative: adapted from the frame before
    int64_t index = 0;          // the frame's index in the whole run (the exposure track's)
    int64_t number = 0;         // the number it is handed on with
    // The render's, kept with the job between its halves.
    int64_t chain = -1;  // place among the frames with a scene
    light exposed[light_count];
    exposure_state exposure;  // the frame before's, then this frame's gain and brightness
    bool begun = false;  // the first half rendered (false: no storage, a black frame)
    std::unique_ptr<trace_scene> scene = std::make_unique<trace_scene>();
    frame_sampler sampler;
    std::vector<packedcolor> frame;
    std::vector<uint16_t> pixels;    // the finished picture until it goes to the result: designed,
    std::vector<uint32_t> pixels32;  // or high
};

// A finished frame waiting to be handed on in frame order: its picture
// (only when the pipeline keeps pictures).
struct frame_result {
    int64_t n = 0;
    int64_t index = 0, number = 0;  // as the job had them
    float row_time = 0.0f;
    float gain = 0.0f;  // the frame's exposure gain
    picture_copy picture;
    bool ready = false;
};

class frame_pipeline {
public:
    // `threads` workers render, each one frame at a time, from twice as many
    // jobs (a job holds a frame's render storage until its picture is made);
    // up to four times as many frames are in flight between the oldest not yet
    // handed on and the newest, so that a frame that takes long holds up
    // neither the workers nor the main thread. Without `pictures` (nothing
    // takes the frames' pixels) the display conversion and the mask are left
    // out.
    explicit frame_pipeline(int threads, bool pictures = true);
    ~frame_pipeline();

    // Main thread: waits until a job is free for the next frame (only while
    // `stepping`, and while fewer frames than the window are in flight) or the
    // oldest frame in flight is finished, whichever comes first. Returns
    // either, or neither when nothing is in flight and no job was asked for.
    struct next {
        frame_job* job = nullptr;
        frame_result* result = nullptr;
    };
    next wait_next(bool stepping);
    // Main thread, before the first frame: the exposure of the frame before
    // it (start-up's, or where the frames stepped through before it left it).
    void set_exposure(const exposure_state& e) { chain_exposure_ = e; }

    // The picture a frame makes: its look and size (the render's, or a
    // whole fraction of it for a supersampled frame).
    struct picture_format {
        picture_look look;
        int32_t width, height;
    };
    // The job of wait_next, once the show was stepped to frame n (row_time
    // set, the job's geometry built by scene_geometry, or no scene): starts
    // it; n counts the submitted frames from 0. A gain from an exposure track
    // (not negative) is the frame's instead of the one adapted from the frame
    // before; index and number go with its result.
    void submit(frame_job* job, int64_t n, float row_time, bool has_scene, bool restart_exposure,
                const render_settings& settings, const uint8_t* mask, const picture_format& format, float gain = -1.0f,
                int64_t index = 0, int64_t number = 0);
    // An unused job back (the show has ended), or the result handed on.
    void release(frame_job* job);
    void release(frame_result* result);


    // True once a frame with a scene could not be rendered (no memory for its samples).
    bool render_failed() const { return render_failed_.load(); }

private:
    struct worker;
    void worker_main(worker& w);
    void first_half(frame_job& job, worker& w);
    void second_half(frame_job& job, worker& w);
    // The frame's picture (black when nothing was rendered) to its result,
    // and the job free for another frame.
    void finish(frame_job& job);
    // The first half is done: the frame joins the chain. True when it was
    // lit at once and its second half is the caller's.
    bool ready_for_light(frame_job& job, worker& w);
    // Lights the job (or, without a render, only moves the gain on);
    // chain_mutex_ is not held.
    void light(frame_job& job, worker& w);

    std::vector<std::unique_ptr<frame_job>> jobs_;
    std::vector<frame_job*> free_;
    std::vector<frame_result> results_;  // frame n's at n % size
    int64_t next_n_ = 0;                 // the next frame to submit
    int64_t oldest_ = 0;                 // the oldest frame not handed on
    std::deque<frame_job*> queue_;  // submitted, not yet taken by a worker
    std::deque<frame_job*> lit_;    // lit, second half not yet taken, oldest first
    std::vector<std::unique_ptr<worker>> workers_;
    std::mutex mutex_;
    std::condition_variable work_, main_;
    bool stop_ = false;
    bool pictures_ = true;
    std::atomic<bool> render_failed_{false};
    int64_t next_chain_ = 0;
    // The mask laid over the pictures' size, made ready on the main thread
    // before the frame that needs it is submitted.
    picture_maker maker_;

    // The exposure chain, under chain_mutex_: the last frame lit, its gain and
    // brightness, and the frames waiting for their turn (by chain number).
    void run_chain(frame_job& job, worker& w, std::unique_lock<std::mutex>& lock, bool keep_first);
    std::mutex chain_mutex_;
    int64_t chain_published_ = -1;
    exposure_state chain_exposure_;
    // Unlit frames hold jobs and their chain numbers are consecutive, so
    // chain % jobs is a frame's own slot.
    std::vector<frame_job*> parked_;
};
