/*
 * Steps the show, builds its scene, renders and converts, in that order, since each stage reads
 * what the one before wrote. The brightness goes back into the exposure for a later build.
 */
#include "show/show_frame.h"

#include <algorithm>

#include "show/animation_rig.h"
#include "show/show_script.h"

render_settings show_render_settings(const show_record& show, int32_t width, int32_t height) {
    render_settings st = {width, height, 2, show.fov_scale, show.glow_mode != 0};
    st.saturate = false;  // the conversion saturates a frame without glow
    return st;
}

void show_step(show_state& show, float row_time) {
    timeline_step(show.tl, row_time, static_cast<show_record*>(&show));
    animation_rig(show);
}

void show_replay(show_state& show, float row, double step) {
    show.reset();
    show_setup(show);
    // Written this way round, the test also stops on a NaN step, leaving the show set up but
    // unstepped.
    if (!(step > 0)) return;
    for (int64_t n = 0;; ++n) {
        // Multiplying by n avoids the drift of a running sum.
        const float t = static_cast<float>(static_cast<double>(n) * step);
        if (!(t < row) || show.quit_flag) break;
        show_step(show, t);
    }
}

bool show_build(show_state& show, exposure_state& exposure, frame_scene& out) {
    // Emptied before the null check, so a false return leaves no old scene behind.
    reset_pools(out);
    if (!show.cur_scene) return false;
    scene_build(show.cur_scene, show.cam_roll, show.light_table, exposure, out);
    return true;
}

bool show_geometry(show_state& show, frame_scene& out) {
    reset_pools(out);
    if (!show.cur_scene) return false;
    scene_geometry(show.cur_scene, show.cam_roll, show.light_table, out);
    return true;
}

render_settings show_frame(show_state& show, exposure_state& exposure, frame_scene& scene, frame_renderer& renderer,
                           float row_time, int32_t width, int32_t height, packedcolor* frame, uint16_t* pixels,
                           bool wide) {
    show_step(show, row_time);
    render_settings st = show_render_settings(show, width, height);
    st.wide = wide;
    // The render writes every word of the frame; without one it is black.
    const float brightness = show_build(show, exposure, scene) ? renderer.render(scene, frame, st) : -1.0f;
    // -1 marks a frame without a scene; the exposure then keeps its last measured brightness.
    if (brightness >= 0.0f) {
        exposure.measured_brightness = brightness;
    } else {
        std::fill(frame, frame + static_cast<int64_t>(width + 1) * (height + 1), 0u);
    }
    if (pixels) renderer.convert(frame, st, show.mask_image, pixels);
    return st;
}
