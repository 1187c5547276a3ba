#include "app/frame_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/picture/display_conversion.h"
#include "app/frame_buffer.h"
#include "app/frame_pipeline.h"
#include "app/music_clock.h"
#include "app/video/surface.h"
#include "app/video/videowin.h"
#include "app/viewer_controls.h"
#include "engine/sampler/frame_renderer.h"
#include "engine/sampler/render_frame.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/scene.h"
#include "engine/support/in_quotes.h"
#include "engine/timeline/timeline.h"
#include "platform/system.h"
#include "show/show_frame.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace {

constexpr int32_t paused_wait_ms = 20;

// The settings of a frame at the picture's size (the surface's).
render_settings frame_settings(const frame_loop_io& io) {
    render_settings st = show_render_settings(*io.show, io.screen->width, io.screen->height);
    st.wide = io.wide;
    return st;
}

// The picture in the surface's 16-bit buffer, at the surface's size.
picture shown_picture(const surface& s) { return {s.width, s.height, s.pixels16}; }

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
            std::fprintf(stderr, "raydemo: paused at row %.2f (Space resumes)\n",
                         static_cast<double>(io.show->tl.row_time));
            io.video->note("Paused: Space resumes", 0);
        } else {
            std::fprintf(stderr, "raydemo: resumed\n");
            io.video->note("", 0);
        }
        break;
    case viewer_action::screenshot: {
        std::string path = write_screenshot(io.shot_dir, shown_picture(*io.screen));
        if (path.empty()) {
            std::fprintf(stderr, "raydemo: cannot write a screenshot into %s\n",
                         io.shot_dir.empty() ? "the working directory" : in_quotes(io.shot_dir).c_str());
            io.video->note("Cannot write a screenshot (see the terminal)", note_ms);
        } else {
            std::fprintf(stderr, "raydemo: screenshot %s (frame %lld, row %.2f)\n", in_quotes(path).c_str(),
                         static_cast<long long>(frame), static_cast<double>(io.show->tl.row_time));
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
// now, rounded down to what the blocks tile; the surface, the frame buffer
// and the window's buffers follow before the frame is rendered.
void follow_window_size(const frame_loop_io& io, frame_buffer& frame) {
    int32_t w = 0, h = 0;
    io.events->output_size(&w, &h);
    w = std::clamp(w & ~3, 4, 8192);
    h = std::clamp(h & ~7, 8, 8192);
    if (w == frame.width() && h == frame.height()) return;
    if (!io.video->resize_picture(*io.screen, w, h)) return;  // the old size stays
    frame.resize(w, h);
}

}  // namespace

// Offline with several threads: the show is stepped ahead on this thread and
// the frames rendered by the pipeline's workers, handed on in frame order.
static bool frame_loop_ahead(const frame_loop_io& io) {
    show_state& show = *io.show;
    frame_pipeline pipeline(io.threads, io.dump != nullptr);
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
            show_step(show, t);
            const bool has_scene = show_geometry(show, *job->geometry);
            pipeline.submit(job, n++, t, has_scene, restarted, frame_settings(io), show.mask_image);
            restarted = false;
            if (show.quit_flag) {
                if (!io.loop) {
                    stepping = false;
                } else {
                    show.reset();
                    show_setup(show);
                    io.clock->restart();
                    restarted = true;
                }
            }
            continue;
        }
        frame_result* done = next.result;
        if (!done) break;
        if (ok && io.dump && !io.dump->frame(done->n, done->row_time, done->picture.view())) {
            std::fprintf(stderr, "raydemo: %s\n", io.dump->error().c_str());
            ok = false;
            stepping = false;  // let the frames in flight finish, hand on none
        }
        pipeline.release(done);
    }
    return ok;
}

bool frame_loop(const frame_loop_io& io) {
    show_state& show = *io.show;
    show_setup(show);
    if (show.quit_flag) return true;
    if (io.offline && io.threads > 1 && io.frames_in_flight) return frame_loop_ahead(io);
    frame_renderer renderer(io.threads, io.split_from_pixels);
    frame_buffer frame(io.screen->width, io.screen->height);
    const auto scene = std::make_unique<frame_scene>();
    exposure_state exposure;
    bool paused = false;
    for (int64_t n = 0;; ++n) {
        float t = 0.0f;
        if (!io.clock->next_row_time(&t)) return true;
        if (io.follow_window) follow_window_size(io, frame);
        // Offline without a dump nothing looks at the pixels.
        uint16_t* const pixels = !io.offline || io.dump ? io.screen->pixels16 : nullptr;
        show_frame(show, exposure, *scene, renderer, t, frame.width(), frame.height(), frame.words(), pixels, io.wide);
        if (io.dump && !io.dump->frame(n, t, shown_picture(*io.screen))) {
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
            show.quit_flag = 1;
            return true;
        }
        if (show.quit_flag) {
            if (!io.loop) return true;
            show.reset();
            show_setup(show);
            exposure = exposure_state{};
            io.clock->restart();
        }
    }
}
