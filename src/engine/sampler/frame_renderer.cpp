// One frame after another on the same storage and threads.
#include "engine/sampler/frame_renderer.h"

frame_renderer::frame_renderer(int32_t threads, int64_t split_from_pixels)
    : split_pixels_(split_from_pixels), pool_(threads), workers_(static_cast<size_t>(pool_.threads())) {}

bool frame_renderer::split(const render_settings& st) const {
    return pool_.threads() > 1 && int64_t(st.width) * st.height >= split_pixels_;
}

float frame_renderer::render(frame_scene& scene, packedcolor* frame, const render_settings& st) {
    trace_scene_setup(*scene_, scene.quadric_pool, scene.quadric_count(), scene.working_lights);
    const float brightness = !split(st) ? render_frame(sampler_, workers_[0], *scene_, frame, st)
                                        : render_frame(sampler_, pool_, workers_.data(), *scene_, frame, st);
    failed_ = brightness < 0.0f;
    return brightness;
}

void frame_renderer::convert(const packedcolor* frame, const render_settings& st, const uint8_t* mask,
                             uint16_t* pixels) {
    if (mask) mask_layout_setup(mask_place_, st.width, st.height);
    auto rows = [&](int32_t y_begin, int32_t y_end) {
        convert_rows(frame, st.width, y_begin, y_end, !st.glow, pixels);
        if (mask) apply_mask_rows(mask, mask_place_, y_begin, y_end, pixels);
    };
    if (!split(st)) {
        rows(0, st.height);
        return;
    }
    const int bands = 2 * pool_.threads();
    pool_.run(bands, [&](int band, int) {
        rows(int32_t(int64_t(st.height) * band / bands), int32_t(int64_t(st.height) * (band + 1) / bands));
    });
}

int64_t frame_renderer::rays() const { return sampler_.rays; }
