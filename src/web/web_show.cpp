/*
 * Draws the show for the page one frame at a time, keeping the show state, renderer and buffers in
 * one heap object between calls. Construction ends in the same restart that a replay uses. Each
 * frame goes through show_frame, which fills the caller's 16-bit picture for the given row, and
 * that picture is then widened to RGBA. Callers size both buffers from the current width and
 * height.
 */
#include "web/web_show.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "app/frame_buffer.h"
#include "engine/sampler/frame_renderer.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/scene.h"
#include "engine/texture/texture.h"
#include "show/show_frame.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace {

// Shifts each 5- or 6-bit channel to the top of its byte and leaves the low bits zero, so 0xFFFF
// becomes 248, 252, 248 with alpha 255.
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

// What the native live frame loop holds from frame to frame: the textures
// and the show state, the renderer (its threads, trace states and sampler
// storage), the frame's scene, the exposure, and the packed frame.
struct web_show::renderer {
    renderer(const uint8_t* clif, const uint8_t* worms, const uint8_t* mask, int32_t threads, int64_t split_pixels)
        : textures(prepared(clif, worms)),
          show(std::make_unique<show_state>(textures->clif, textures->worms, mask)),
          frames(threads, split_pixels) {}

    struct texture_pair {
        texture clif, worms;
    };
    static std::unique_ptr<texture_pair> prepared(const uint8_t* clif, const uint8_t* worms) {
        auto t = std::make_unique<texture_pair>();
        prepare_textures(clif, worms, t->clif, t->worms);
        return t;
    }

    // Declared before show, whose materials point at these textures: members are built in this
    // order and destroyed in reverse, so the textures outlive the show.
    std::unique_ptr<texture_pair> textures;
    std::unique_ptr<show_state> show;
    frame_renderer frames;
    std::unique_ptr<frame_scene> scene = std::make_unique<frame_scene>();
    exposure_state exposure;
    int32_t width = design_width, height = design_height;
    std::vector<packedcolor> frame = std::vector<packedcolor>(size_t(design_width + 1) * (design_height + 1));
};

web_show::web_show(const uint8_t* clif, const uint8_t* worms, const uint8_t* mask, int32_t threads,
                   int64_t split_from)
    : r_(std::make_unique<renderer>(clif, worms, mask, std::max(threads, 1), split_from)) {
    restart();
}

web_show::~web_show() = default;

bool web_show::set_size(int32_t width, int32_t height) {
    // Checked before anything is written, so a refused size leaves the old size and frame buffer
    // in place.
    if (!frame_size_allowed(width, height)) return false;
    r_->width = width;
    r_->height = height;
    // One column and one row more than the picture, as in the initial buffer; show_frame receives
    // it with the plain width and height.
    r_->frame.assign(size_t(width + 1) * (height + 1), 0u);
    return true;
}

int32_t web_show::width() const { return r_->width; }
int32_t web_show::height() const { return r_->height; }
bool web_show::ended() const { return r_->show->quit_flag != 0; }

float web_show::end_row() {
    // An event's target is an offset in show_record, not an address, so it is compared with
    // quit_flag's offset. The first match gives the row; without one the result is 0.
    for (const tlevent& e : show_script)
        if (e.target == static_cast<intptr_t>(offsetof(show_record, quit_flag))) return e.start;
    return 0.0f;
}

// reset comes first because it clears the current scene and lights that show_setup then fills in.
// The exposure starts afresh too, while the picture size stays.
void web_show::restart() {
    r_->show->reset();
    show_setup(*r_->show);
    r_->exposure = exposure_state{};
}

void web_show::frame(float t, uint16_t* pixels, uint8_t* rgba) {
    renderer& r = *r_;
    show_frame(*r.show, r.exposure, *r.scene, r.frames, t, r.width, r.height, r.frame.data(), pixels);
    to_rgba(pixels, int64_t(r.width) * r.height, rgba);
}
