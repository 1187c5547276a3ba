#include "app/frame_loop.h"

#include <cstdio>
#include <cstring>

#include "app/display_conversion.h"
#include "app/frame_buffer.h"
#include "app/music_clock.h"
#include "app/video/surface.h"
#include "app/video/videowin.h"
#include "app/viewer_controls.h"
#include "engine/sampler/render_frame.h"
#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"
#include "engine/timeline/timeline.h"
#include "show/animation_rig.h"
#include "show/show_reset.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace {

constexpr int32_t paused_wait_ms = 20;

constexpr int32_t note_ms = 2500;

// The viewer's key, after the window has seen the message. Each says what it
// did on stderr and, briefly, on the screen.
void viewer_key(const frame_loop_io& io, const window_message& msg, int64_t frame, bool* paused) {
    switch (viewer_action_for(msg)) {
    case viewer_action::toggle_fullscreen:
        if (!io.video->toggle_fullscreen()) {
            std::fprintf(stderr, "raydemo: cannot switch full screen\n");
            io.video->note("Cannot switch full screen", note_ms);
        } else {
            io.video->note(io.video->shown_fullscreen() ? "Full screen: F11 or Alt+Enter for a window"
                                                        : "Window: F11 or Alt+Enter for full screen",
                           note_ms);
        }
        break;
    case viewer_action::toggle_pause:
        *paused = !*paused;
        io.clock->set_paused(*paused);
        io.video->show_paused(*paused);
        if (*paused) {
            std::fprintf(stderr, "raydemo: paused at row %.2f (Space resumes)\n", static_cast<double>(row_time));
            io.video->note("Paused: Space resumes", 0);
        } else {
            std::fprintf(stderr, "raydemo: resumed\n");
            io.video->note("", 0);
        }
        break;
    case viewer_action::screenshot: {
        std::string path = write_screenshot(io.shot_dir, io.screen->pixels16);
        if (path.empty()) {
            std::fprintf(stderr, "raydemo: cannot write a screenshot into %s\n",
                         io.shot_dir.empty() ? "the working directory" : io.shot_dir.c_str());
            io.video->note("Cannot write a screenshot (see the terminal)", note_ms);
        } else {
            std::fprintf(stderr, "raydemo: screenshot %s (frame %lld, row %.2f)\n", path.c_str(),
                         static_cast<long long>(frame), static_cast<double>(row_time));
            std::string name = "Saved " + path.substr(path.find_last_of('/') + 1);
            io.video->note(name.c_str(), note_ms);
        }
        break;
    }
    case viewer_action::none:
        break;
    }
}

// The message pump; true when the quit message arrived.
bool pump(const frame_loop_io& io, int64_t frame, bool* paused) {
    while (io.events->next_message(io.message)) {
        io.video->window_proc(*io.message);
        if (io.message->code == window_message_code::quit) break;  // nothing may hide the quit
        viewer_key(io, *io.message, frame, paused);
    }
    return io.message->code == window_message_code::quit;
}

}  // namespace

bool frame_loop(const frame_loop_io& io) {
    show_setup();
    if (quit_flag) return true;
    bool paused = false;
    for (int64_t n = 0;; ++n) {
        float t = 0.0f;
        if (!io.clock->next_row_time(&t)) return true;
        row_time = t;
        reset_pools();
        timeline_step();
        animation_rig();
        if (cur_scene) scene_build(cur_scene, cam_roll);
        std::memset(frame_buffer, 0, sizeof frame_buffer);
        if (cur_scene) render_frame(frame_buffer, frame_width, frame_height, 2, fov_scale);
        convert_frame(frame_buffer, io.screen->pixels16);
        if (mask_image) apply_mask(mask_image, io.screen->pixels16);
        if (io.dump && !io.dump->frame(n, row_time, io.screen->pixels16)) {
            std::fprintf(stderr, "raydemo: %s\n", io.dump->error().c_str());
            return false;
        }
        io.video->present(*io.screen);
        bool quit = pump(io, n, &paused);
        while (!quit && paused) {
            io.events->wait_message(paused_wait_ms);
            io.video->present(*io.screen);  // the window may have changed size or mode
            quit = pump(io, n, &paused);
        }
        if (quit) {
            quit_flag = 1;
            return true;
        }
        if (quit_flag) {
            if (!io.loop) return true;
            reset_show_state();
            show_setup();
            io.clock->restart();
        }
    }
}
