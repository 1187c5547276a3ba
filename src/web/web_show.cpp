#include "web/web_show.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/frame_buffer.h"
#include "engine/sampler/frame_renderer.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/scene.h"
#include "engine/texture/texture.h"
#include "engine/timeline/timeline.h"
#include "show/animation_rig.h"
#include "show/scene_content.h"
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

// What the native live frame loop keeps from frame to frame: the renderer
// (its threads, trace states and sampler storage), the frame's scene, the
// exposure, and the packed frame.
struct web_show::renderer {
    renderer(int32_t threads, int64_t split_pixels) : frames(threads, split_pixels), threads(threads) {}

    int32_t width = design_width, height = design_height;
    std::vector<packedcolor> frame = std::vector<packedcolor>(size_t(design_width + 1) * (design_height + 1));
    frame_renderer frames;
    int32_t threads;
    std::unique_ptr<frame_scene> scene = std::make_unique<frame_scene>();
    exposure_state exposure;
};

web_show::web_show(const uint8_t* clif, const uint8_t* worms, const uint8_t* mask, int32_t threads,
                   int64_t split_from)
    : r_(std::make_unique<renderer>(std::max(threads, 1), split_from)) {
    std::memcpy(mask_data, mask, sizeof mask_data);
    prepare_textures(clif, worms, clif_texture, worms_texture);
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

bool web_show::ended() const { return quit_flag != 0; }

float web_show::end_row() {
    for (const tlevent& e : show_script)
        if (e.target == &quit_flag) return e.start;
    return 0.0f;
}

void web_show::restart() {
    reset_show_state();
    show_setup();
    r_->exposure = exposure_state{};
}

void web_show::frame(float t, uint16_t* pixels, uint8_t* rgba) {
    renderer& r = *r_;
    row_time = t;
    reset_pools(*r.scene);
    timeline_step();
    animation_rig();
    render_settings st = {r.width, r.height, 2, fov_scale, glow_mode != 0};
    st.saturate = false;  // the conversion saturates a frame without glow
    if (cur_scene) scene_build(cur_scene, cam_roll, light_table, r.exposure, *r.scene);
    const float brightness = cur_scene ? r.frames.render(*r.scene, r.frame.data(), st) : -1.0f;
    if (brightness >= 0.0f) {
        r.exposure.measured_brightness = brightness;
    } else {
        std::fill(r.frame.begin(), r.frame.end(), 0u);
    }
    r.frames.convert(r.frame.data(), st, mask_image, pixels);
    to_rgba(pixels, int64_t(r.width) * r.height, rgba);
}
