#pragma once
// The renderer that whoever runs frames one after another keeps for a run
// (the frame loop, the benchmarks, the tests): a frame's trace scene, the
// sampler's storage, a trace state and sample lists per thread, and the
// threads. Each frame it renders what the scene build left in a frame_scene
// and turns the packed frame into the picture.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/picture/display_conversion.h"
#include "engine/raytrace/trace_scene.h"
#include "engine/sampler/framegrid.h"
#include "engine/sampler/render_frame.h"
#include "engine/scene/frame_scene.h"
#include "engine/support/worker_pool.h"
#include "engine/types/packedcolor.h"

class frame_renderer {
public:
    // `threads` counts the caller (1: everything on the calling thread). A
    // frame of fewer than `split_from_pixels` pixels renders on the calling
    // thread alone: splitting it would cost more in handing the passes
    // around than it saves.
    explicit frame_renderer(int32_t threads = 1, int64_t split_from_pixels = 640 * 400);
    frame_renderer(const frame_renderer&) = delete;
    frame_renderer& operator=(const frame_renderer&) = delete;

    // Once per frame, after the scene build: renders the frame's scene into
    // `frame` (row stride width + 1, (width + 1) * (height + 1) words), split
    // into bands of block rows among the threads when it is large. Returns
    // the frame's brightness, or a negative value, having written nothing,
    // when it could not render (see render_frame.h).
    float render(frame_scene& scene, packedcolor* frame, const render_settings& st);

    // After the render: the frame into the width x height picture, without
    // the glow saturated on the way (st.saturate false leaves that to here),
    // and with the mask when one is given; a large frame in bands of rows.
    void convert(const packedcolor* frame, const render_settings& st, const uint8_t* mask, uint16_t* pixels);

    // Primary rays (half-pixel rays included) of the last frame rendered.
    int64_t rays() const;
    // Wall seconds of the last render and the last conversion.
    double render_seconds() const { return render_seconds_; }
    double convert_seconds() const { return convert_seconds_; }

    // Whether the last render could not be done (no memory for the sampler's storage).
    bool failed() const { return failed_; }

private:
    // Whether a frame of these settings is split among the threads.
    bool split(const render_settings& st) const;
    void convert_picture(const packedcolor* frame, const render_settings& st, const uint8_t* mask, uint16_t* pixels);

    int64_t split_pixels_;
    worker_pool pool_;
    std::vector<sampler_worker> workers_;
    frame_sampler sampler_;
    std::unique_ptr<trace_scene> scene_ = std::make_unique<trace_scene>();
    mask_layout mask_place_;
    double render_seconds_ = 0.0, convert_seconds_ = 0.0;
    bool failed_ = false;
};
