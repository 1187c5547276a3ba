/*
 * Produces one frame per row time from the clock: timeline and rig first, then scene build,
 * render, conversion, mask, optional dump, presentation and messages. The steps share global state
 * such as row_time, cur_scene and frame_buffer, so their order matters.
 */
#include "shell/frame_loop.h"

#include <cstdio>
#include <cstring>

#include "sampler/render_frame.h"
#include "scene/quadric.h"
#include "scene/scene.h"
#include "shell/animation_rig.h"
#include "shell/display_conversion.h"
#include "shell/frame_dump.h"
#include "shell/music_clock.h"
#include "shell/show_state.h"
#include "timeline/show_script.h"
#include "timeline/timeline.h"
#include "video/surface.h"
#include "video/videowin.h"

bool frame_loop(const frame_loop_io& io) {
    show_setup();
    if (quit_flag) return true;
    for (int64_t n = 0;; ++n) {
        float t = 0.0f;
        if (!io.clock->next_row_time(&t)) return true;
        row_time = t;
        reset_pools();
        timeline_step();
        animation_rig();
        if (cur_scene) scene_build(cur_scene, cam_roll);
        // Without a current scene nothing is rendered, and the cleared buffer is what gets
        // converted.
        std::memset(frame_buffer, 0, sizeof frame_buffer);
        if (cur_scene) render_frame(frame_buffer, frame_width, frame_height, 2, fov_scale);
        convert_frame(frame_buffer, io.screen->pixels16);
        if (mask_image) apply_mask(mask_image, io.screen->pixels16);
        // The dump sees the picture after the mask; if it fails, this frame is not presented.
        if (io.dump && !io.dump->frame(n, row_time, io.screen->pixels16)) {
            std::fprintf(stderr, "raydemo: %s\n", io.dump->error().c_str());
            return false;
        }
        io.video->present(*io.screen);
        while (io.events->next_message(io.message)) {
            io.video->window_proc(*io.message);
            // Taking another message would overwrite the quit in io.message, which is tested again
            // after the pump.
            if (io.message->code == window_message_code::quit) break;  // nothing may hide the quit
        }
        if (io.message->code == window_message_code::quit) {
            quit_flag = 1;
            return true;
        }
        if (quit_flag) return true;
    }
}
