#include "app/frame_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/display_conversion.h"
#include "app/frame_buffer.h"
#include "app/frame_pipeline.h"
#include "app/music_clock.h"
#include "app/video/surface.h"
#include "app/video/videowin.h"
#include "app/viewer_controls.h"
#include "engine/sampler/final_filter.h"
#include "engine/sampler/render_frame.h"
#include "engine/support/worker_pool.h"
#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"
#include "engine/timeline/timeline.h"
#include "platform/system.h"
#include "show/animation_rig.h"
#include "show/show_reset.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace {

constexpr int32_t paused_wait_ms = 20;

// The frame in quadric_pool and working_lights, rendered into frame_buffer on
// the calling thread or split among a pool of threads.
struct live_renderer {
    live_renderer(int32_t threads, int64_t split_pixels)
        : split_pixels(split_pixels), pool(threads), states(threads), workers(threads) {
        for (int32_t i = 0; i < threads; ++i) workers[i].ts = &states[i];
    }
    // The frame's brightness, or negative if nothing was rendered. A small
    // frame renders on this thread alone: splitting it would cost more in
    // handing the passes around than it saves.
    float render(const render_settings& st) {
        trace_scene_setup(*scene, quadric_pool, static_cast<int32_t>(quadric_pool_end - quadric_pool), working_lights);
        if (!split(st)) return render_frame(sampler, workers[0], *scene, frame_buffer, st);
        return render_frame(sampler, pool, workers.data(), *scene, frame_buffer, st);
    }
    bool split(const render_settings& st) const {
        return pool.threads() > 1 && int64_t(st.width) * st.height >= split_pixels;
    }
    // frame_buffer into the picture, with the mask if one is given; a large
    // frame in bands of rows on the pool.
    void convert(const render_settings& st, const uint8_t* mask, mask_layout& place, uint16_t* pixels) {
        if (mask) mask_layout_setup(place, st.width, st.height);
        auto rows = [&](int32_t y_begin, int32_t y_end) {
            convert_rows(frame_buffer, st.width, y_begin, y_end, !st.glow, pixels);
            if (mask) apply_mask_rows(mask, place, y_begin, y_end, pixels);
        };
        if (!split(st)) {
            rows(0, st.height);
            return;
        }
        const int bands = 2 * pool.threads();
        pool.run(bands, [&](int band, int) {
            rows(int32_t(int64_t(st.height) * band / bands), int32_t(int64_t(st.height) * (band + 1) / bands));
        });
    }
    int64_t split_pixels;
    worker_pool pool;
    std::vector<tracestate> states;
    std::vector<sampler_worker> workers;
    frame_sampler sampler;
    std::unique_ptr<trace_scene> scene = std::make_unique<trace_scene>();
};

render_settings frame_settings() {
    render_settings st = {frame_width, frame_height, 2, fov_scale, glow_mode != 0};
    st.saturate = false;  // the conversion saturates a frame without glow
    return st;
}

constexpr int32_t note_ms = 2500;

std::string no_memory_text() {
    return "not enough memory to render a " + std::to_string(frame_width) + " x " + std::to_string(frame_height) +
           " frame; give a smaller --resolution or fewer --threads";
}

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
    return io.message->code == window_message_code::quit || stop_requested();  // SIGINT, SIGTERM, SIGHUP
}

// --resolution window: the picture takes the size the window's output has
// now, rounded down to what the blocks tile; the frame buffer and the
// window's buffers follow before the frame is rendered.
void follow_window_size(const frame_loop_io& io) {
    int32_t w = 0, h = 0;
    io.events->output_size(&w, &h);
    w = std::clamp(w & ~3, 4, 8192);
    h = std::clamp(h & ~7, 8, 8192);
    if (w == frame_width && h == frame_height) return;
    if (!io.video->resize_picture(*io.screen, w, h)) return;  // the old size stays
    set_frame_size(w, h);
}

}  // namespace

// Offline with several threads: the show is stepped ahead on this thread and
// the frames rendered by the pipeline's workers, handed on in frame order.
static bool frame_loop_ahead(const frame_loop_io& io) {
    frame_pipeline pipeline(io.threads, io.dump != nullptr);
    pipeline.set_exposure(exposure_gain, measured_brightness);
    bool stepping = true, restarted = false, ok = true;
    for (int64_t n = 0;;) {
        const frame_pipeline::next next = pipeline.wait_next(stepping);
        if (frame_job* job = next.job) {
            float t = 0.0f;
            if (!io.clock->next_row_time(&t)) {
                pipeline.release(job);
                stepping = false;
                continue;
            }
            row_time = t;
            reset_pools();
            timeline_step();
            animation_rig();
            if (cur_scene) scene_geometry(cur_scene, cam_roll);
            pipeline.submit(job, n++, row_time, cur_scene != nullptr, restarted, frame_settings(), mask_image);
            restarted = false;
            if (quit_flag) {
                if (!io.loop) {
                    stepping = false;
                } else {
                    reset_show_state();
                    show_setup();
                    io.clock->restart();
                    restarted = true;
                }
            }
            continue;
        }
        frame_result* done = next.result;
        if (!done) break;
        if (ok && pipeline.render_failed()) {
            std::fprintf(stderr, "raydemo: %s\n", no_memory_text().c_str());
            ok = false;
            stepping = false;
        }
        if (ok && io.dump && !io.dump->frame(done->n, done->row_time, done->pixels.data())) {
            std::fprintf(stderr, "raydemo: %s\n", io.dump->error().c_str());
            ok = false;
            stepping = false;  // let the frames in flight finish, hand on none
        }
        pipeline.release(done);
    }
    exposure_gain = pipeline.gain();
    measured_brightness = pipeline.brightness();
    return ok;
}

bool frame_loop(const frame_loop_io& io) {
    show_setup();
    if (quit_flag) return true;
    if (io.offline && io.threads > 1 && io.frames_in_flight) return frame_loop_ahead(io);
    live_renderer renderer(io.threads, io.split_from_pixels);
    mask_layout mask_place;
    bool paused = false;
    for (int64_t n = 0;; ++n) {
        float t = 0.0f;
        if (!io.clock->next_row_time(&t)) return true;
        if (io.follow_window) follow_window_size(io);
        row_time = t;
        reset_pools();
        timeline_step();
        animation_rig();
        if (cur_scene) scene_build(cur_scene, cam_roll);
        const render_settings st = frame_settings();
        // The render writes every word of the frame; without one it is black.
        const float brightness = cur_scene ? renderer.render(st) : -1.0f;
        if (cur_scene && brightness < 0.0f) {  // no memory for the frame's samples
            std::fprintf(stderr, "raydemo: %s\n", no_memory_text().c_str());
            return false;
        }
        if (brightness >= 0.0f) {
            measured_brightness = brightness;
        } else {
            std::fill(frame_buffer, frame_buffer + frame_words, 0u);
        }
        // Offline without a dump nothing looks at the pixels.
        if (!io.offline || io.dump) renderer.convert(st, mask_image, mask_place, io.screen->pixels16);
        if (io.dump && !io.dump->frame(n, row_time, io.screen->pixels16)) {
            std::fprintf(stderr, "raydemo: %s\n", io.dump->error().c_str());
            return false;
        }
        if (!io.offline) io.video->present(*io.screen);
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
