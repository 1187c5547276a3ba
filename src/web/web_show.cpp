#include "web/web_show.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/display_conversion.h"
#include "app/frame_buffer.h"
#include "engine/raytrace/trace_scene.h"
#include "engine/raytrace/tracestate.h"
#include "engine/sampler/final_filter.h"
#include "engine/sampler/render_frame.h"
#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"
#include "engine/support/worker_pool.h"
#include "engine/texture/texture.h"
#include "engine/timeline/timeline.h"
#include "show/animation_rig.h"
#include "show/show_reset.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace {

void to_rgba(const uint16_t* pixels, int64_t count, uint8_t* rgba) {
    for (int64_t i = 0; i < count; ++i) {
        const uint16_t v = pixels[i];
        rgba[4 * i + 0] = static_cast<uint8_t>((v >> 11) << 3);
        rgba[4 * i + 1] = static_cast<uint8_t>(((v >> 5) & 63) << 2);
        rgba[4 * i + 2] = static_cast<uint8_t>((v & 31) << 3);
        rgba[4 * i + 3] = 255;
    }
}

}  // namespace

// The native live renderer's parts: a pool of threads with a trace state and
// sample lists each, the sampler's storage and the frame's trace scene.
struct web_show::renderer {
    explicit renderer(int32_t threads) : pool(threads), states(threads), workers(threads) {
        for (int32_t i = 0; i < threads; ++i) workers[i].ts = &states[i];
    }
    bool split() const { return pool.threads() > 1 && int64_t(width) * height >= split_pixels; }

    int32_t width = design_width, height = design_height;
    int64_t split_pixels = 640 * 400;
    std::vector<packedcolor> frame = std::vector<packedcolor>(size_t(design_width + 1) * (design_height + 1));
    worker_pool pool;
    std::vector<tracestate> states;
    std::vector<sampler_worker> workers;
    frame_sampler sampler;
    std::unique_ptr<trace_scene> scene = std::make_unique<trace_scene>();
    mask_layout mask_place;
};

web_show::web_show(const uint8_t* clif, const uint8_t* worms, const uint8_t* mask, int32_t threads)
    : r_(std::make_unique<renderer>(std::max(threads, 1))) {
    std::memcpy(mask_data, mask, sizeof mask_data);
    prepare_textures(clif, worms);
    restart();
}

web_show::~web_show() = default;

bool web_show::set_size(int32_t width, int32_t height) {
    if (!frame_size_allowed(width, height)) return false;
    r_->width = width;
    r_->height = height;
    r_->frame.assign(size_t(width + 1) * (height + 1), 0u);
    return true;
}

int32_t web_show::width() const { return r_->width; }
int32_t web_show::height() const { return r_->height; }
void web_show::set_split_from(int64_t pixels) { r_->split_pixels = pixels; }
bool web_show::ended() const { return quit_flag != 0; }

float web_show::end_row() {
    for (const tlevent& e : show_script)
        if (e.target == &quit_flag) return e.start;
    return 0.0f;
}

void web_show::restart() {
    reset_show_state();
    show_setup();
}

void web_show::frame(float t, uint16_t* pixels, uint8_t* rgba) {
    renderer& r = *r_;
    row_time = t;
    reset_pools();
    timeline_step();
    animation_rig();
    float brightness = -1.0f;
    render_settings st = {r.width, r.height, 2, fov_scale, glow_mode != 0};
    st.saturate = false;  // the conversion saturates a frame without glow
    if (cur_scene) {
        scene_build(cur_scene, cam_roll);
        trace_scene_setup(*r.scene, quadric_pool, static_cast<int32_t>(quadric_pool_end - quadric_pool),
                          working_lights);
        brightness = r.split() ? render_frame(r.sampler, r.pool, r.workers.data(), *r.scene, r.frame.data(), st)
                               : render_frame(r.sampler, r.workers[0], *r.scene, r.frame.data(), st);
    }
    if (brightness >= 0.0f) {
        measured_brightness = brightness;
    } else {
        std::fill(r.frame.begin(), r.frame.end(), 0u);
    }
    const uint8_t* mask = mask_image;
    if (mask) mask_layout_setup(r.mask_place, r.width, r.height);
    auto rows = [&](int32_t y_begin, int32_t y_end) {
        convert_rows(r.frame.data(), r.width, y_begin, y_end, !st.glow, pixels);
        if (mask) apply_mask_rows(mask, r.mask_place, y_begin, y_end, pixels);
        const int64_t first = int64_t(y_begin) * r.width;
        to_rgba(pixels + first, int64_t(y_end - y_begin) * r.width, rgba + 4 * first);
    };
    if (!r.split()) {
        rows(0, r.height);
        return;
    }
    const int bands = 2 * r.pool.threads();
    r.pool.run(bands, [&](int band, int) {
        rows(int32_t(int64_t(r.height) * band / bands), int32_t(int64_t(r.height) * (band + 1) / bands));
    });
}
