// One frame after another on the same storage and threads.
#include "engine/sampler/frame_renderer.h"

#include <chrono>

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// workers_ takes its size from pool_.threads(), so pool_ must stay declared before workers_ in the
// class.
frame_renderer::frame_renderer(int32_t threads, int64_t split_from_pixels)
    : split_pixels_(split_from_pixels), pool_(threads), workers_(static_cast<size_t>(pool_.threads())) {}

// The product is taken in 64 bits, and a frame exactly at the limit is split: with the default
// 256000, 640 x 400 splits and 320 x 200 (64000) does not.
bool frame_renderer::split(const render_settings& st) const {
    return pool_.threads() > 1 && int64_t(st.width) * st.height >= split_pixels_;
}

float frame_renderer::render(frame_scene& scene, packedcolor* frame, const render_settings& st) {
    const auto t0 = std::chrono::steady_clock::now();
    trace_scene_setup(*scene_, scene.quadric_pool, scene.quadric_count(), scene.working_lights);
    const float brightness = split(st) ? render_frame(sampler_, pool_, workers_.data(), *scene_, frame, st)
                                       : render_frame(sampler_, workers_[0], *scene_, frame, st);
    failed_ = brightness < 0.0f;
    // Includes the trace scene's set-up, and is stored for a failed render too.
    render_seconds_ = seconds_since(t0);
    return brightness;
}

void frame_renderer::convert(const packedcolor* frame, const render_settings& st, const uint8_t* mask,
                             uint16_t* pixels) {
    const auto t0 = std::chrono::steady_clock::now();
    convert_picture(frame, st, mask, pixels);
    convert_seconds_ = seconds_since(t0);
}

void frame_renderer::convert_picture(const packedcolor* frame, const render_settings& st, const uint8_t* mask,
                                     uint16_t* pixels) {
    // Must come before any rows are converted, since all bands read mask_place_.
    if (mask) mask_layout_setup(mask_place_, st.width, st.height);
    // Each band masks its own rows only after converting them, because the mask works on finished
    // pixels.
    auto rows = [&](int32_t y_begin, int32_t y_end) {
        convert_rows(frame, st.width, y_begin, y_end, !st.glow, pixels);
        if (mask) apply_mask_rows(mask, mask_place_, y_begin, y_end, pixels);
    };
    if (!split(st)) {
        rows(0, st.height);
        return;
    }
    // On as many threads as the render used (the governor's count).
    const int threads = sampler_.governor.current(pool_.threads());
    const int bands = 2 * threads;
    pool_.run_on(threads, bands, [&](int band, int) {
        // A band ends where the next begins, so each row is converted once even when the height
        // does not divide evenly: height 400 in 8 bands gives band 3 rows 150 to 199.
        rows(int32_t(int64_t(st.height) * band / bands), int32_t(int64_t(st.height) * (band + 1) / bands));
    });
}

int64_t frame_renderer::rays() const { return sampler_.rays; }
