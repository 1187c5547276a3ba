#include "app/frame_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/picture/display_conversion.h"
#include "app/exposure_track.h"
#include "app/frame_buffer.h"
#include "app/frame_pipeline.h"
#include "app/music_clock.h"
#include "app/video/surface.h"
#include "app/video/videowin.h"
#include "app/viewer_session.h"
#include "engine/sampler/frame_renderer.h"
#include "engine/sampler/render_frame.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/scene.h"
#include "engine/support/in_quotes.h"
#include "engine/timeline/timeline.h"
#include "platform/system.h"
#include "show/scene_content.h"
#include "show/show_frame.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace {

std::string no_memory_text(int32_t width, int32_t height) {
    return "not enough memory to render a " + std::to_string(width) + " x " + std::to_string(height) +
           " frame; give a smaller --resolution or fewer --threads";
}

// While paused the loop sleeps on the queue; it wakes this often to see a
// stop signal.
constexpr int32_t paused_wait_ms = 250;

// A seek's replay steps the show as a window at about 60 frames a second
// does (8 rows a second), in steps a float holds exactly.
constexpr double live_replay_step = 0.125;

// The settings of a frame at the picture's size (the surface's), or that
// many times larger each way when supersampled.
render_settings frame_settings(const frame_loop_io& io) {
    render_settings st =
        show_render_settings(*io.show, io.screen->width * io.supersample, io.screen->height * io.supersample);
    st.wide = io.wide;
    return st;
}

// The picture in the surface's buffer of the run's look, at the surface's size.
picture_target screen_target(const frame_loop_io& io) {
    const surface& s = *io.screen;
    if (io.look == picture_look::high) return {s.width, s.height, nullptr, s.pixels32};
    return {s.width, s.height, s.pixels16, nullptr};
}
picture shown_picture(const frame_loop_io& io) { return screen_target(io).view(); }

// One frame's scene and exposure: the gain adapted from the frame before, or
// from the exposure track (its row checked). False with the reason printed
// when the track does not fit the run.
bool build_frame(const frame_loop_io& io, float t, exposure_state& exposure, frame_scene& scene, bool* has_scene) {
    show_state& show = *io.show;
    if (!io.exposure_in) {
        *has_scene = show_build(show, exposure, scene);
        return true;
    }
    float gain = 0.0f;
    if (!io.exposure_in->gain_of(io.clock->frame_index(), t, &gain)) {
        std::fprintf(stderr, "raydemo: --exposure-in: %s\n", io.exposure_in->error().c_str());
        return false;
    }
    *has_scene = show_build_at(show, gain, exposure, scene);
    return true;
}

// A frame the clock only steps through, on the calling thread: the show
// stepped, and the exposure carried through it (from the track, or from the
// coarse rays and light levels its brightness needs).
bool step_frame(const frame_loop_io& io, float t, exposure_state& exposure, frame_scene& scene,
                frame_renderer& renderer, packedcolor* frame) {
    show_step(*io.show, t);
    bool has_scene = false;
    if (!build_frame(io, t, exposure, scene, &has_scene)) return false;
    if (has_scene && !io.exposure_in) {
        const float brightness = renderer.exposure_only(scene, frame, frame_settings(io));
        if (brightness >= 0.0f) exposure.measured_brightness = brightness;
    }
    if (io.exposure_out) io.exposure_out->frame(io.clock->frame_index(), t, exposure.exposure_gain);
    return true;
}

// The message pump; true when the quit message arrived. The viewer sees
// every message after the window.
bool pump(const frame_loop_io& io, viewer_session* viewer, int64_t frame, float row) {
    while (io.events->next_message(io.message)) {
        io.video->window_proc(*io.message);
        if (io.message->code == window_message_code::quit) break;  // nothing may hide the quit
        if (viewer) viewer->key(*io.message, *io.screen, frame, row);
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

// --stats: the frames of about a second and where their time went, printed
// on stderr once the second is over.
struct frame_stats {
    using clock = std::chrono::steady_clock;
    clock::time_point since = clock::now();
    int64_t frames = 0;
    double render = 0.0, convert = 0.0, present = 0.0;

    void add(const frame_renderer& r, double present_seconds) {
        ++frames;
        render += r.render_seconds();
        convert += r.convert_seconds();
        present += present_seconds;
        const double elapsed = std::chrono::duration<double>(clock::now() - since).count();
        if (elapsed < 1.0) return;
        const double ms = 1000.0 / static_cast<double>(frames);
        std::fprintf(stderr,
                     "raydemo: %.1f frames per second; a frame: render %.2f ms, conversion %.2f ms, present "
                     "%.2f ms\n",
                     static_cast<double>(frames) / elapsed, render * ms, convert * ms, present * ms);
        restart();
    }
    void restart() { *this = frame_stats{}; }
};

}  // namespace

// Offline with several threads: the show is stepped ahead on this thread and
// the frames rendered by the pipeline's workers, handed on in frame order.
static bool frame_loop_ahead(const frame_loop_io& io) {
    show_state& show = *io.show;
    // The frames before the first shown one (a run from a later row, a piece
    // of a capture) on this thread, before the pipeline starts.
    exposure_state exposure;
    float t = 0.0f;
    bool have_first = false;
    {
        frame_renderer stepper(1);
        frame_buffer frame(io.screen->width * io.supersample, io.screen->height * io.supersample);
        const auto scene = std::make_unique<frame_scene>();
        while (io.clock->next_row_time(&t)) {
            if (io.clock->shown()) {
                have_first = true;
                break;
            }
            if (!step_frame(io, t, exposure, *scene, stepper, frame.words())) return false;
            if (show.quit_flag) return true;
        }
    }
    if (!have_first) return true;
    frame_pipeline pipeline(io.threads, io.dump != nullptr);
    pipeline.set_exposure(exposure);
    bool stepping = true, restarted = false, ok = true;
    for (int64_t n = 0;;) {
        const frame_pipeline::next next = pipeline.wait_next(stepping);
        if (frame_job* job = next.job) {
            if (n > 0 && !io.clock->next_row_time(&t)) {
                pipeline.release(job);
                stepping = false;
                continue;
            }
            if (!io.clock->shown()) {  // start-up keeps such runs off the pipeline
                std::fprintf(stderr, "raydemo: a frame only stepped through among frames in flight\n");
                pipeline.release(job);
                stepping = false;
                ok = false;
                continue;
            }
            show_step(show, t);
            const bool has_scene = show_geometry(show, *job->geometry);
            float gain = -1.0f;
            if (io.exposure_in && !io.exposure_in->gain_of(io.clock->frame_index(), t, &gain)) {
                std::fprintf(stderr, "raydemo: --exposure-in: %s\n", io.exposure_in->error().c_str());
                pipeline.release(job);
                stepping = false;
                ok = false;
                continue;
            }
            frame_pipeline::picture_format format{io.look, io.screen->width, io.screen->height};
            pipeline.submit(job, n++, t, has_scene, restarted, frame_settings(io), show.mask_image, format, gain,
                            io.clock->frame_index(), io.clock->picture_number());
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
        if (ok && pipeline.render_failed()) {
            std::fprintf(stderr, "raydemo: %s\n", no_memory_text(io.screen->width, io.screen->height).c_str());
            ok = false;
            stepping = false;
        }
        if (ok && io.exposure_out) io.exposure_out->frame(done->index, done->row_time, done->gain);
        if (ok && io.dump && !io.dump->frame(done->number, done->row_time, done->picture.view())) {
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
    frame_buffer frame(io.screen->width * io.supersample, io.screen->height * io.supersample);
    const auto scene = std::make_unique<frame_scene>();
    exposure_state exposure;
    std::unique_ptr<viewer_session> own_viewer;
    viewer_session* viewer = io.viewer;
    if (!viewer && !io.offline) {
        viewer_session::setup keys;
        keys.video = io.video;
        keys.clock = io.clock;
        keys.shot_dir = io.shot_dir;
        own_viewer = std::make_unique<viewer_session>(keys);
        viewer = own_viewer.get();
    }
    frame_stats stats;
    for (int64_t n = 0;; ++n) {
        // A seek (or --start) moved the music: the show is brought there from
        // its start, the exposure goes on as it was.
        if (double seek_row = 0.0; viewer && viewer->take_seek(&seek_row))
            show_replay(show, static_cast<float>(seek_row), live_replay_step);
        float t = 0.0f;
        if (!io.clock->next_row_time(&t)) return true;
        if (io.exposure_only || !io.clock->shown()) {
            if (!step_frame(io, t, exposure, *scene, renderer, frame.words())) return false;
            if (stop_requested()) return true;
        } else {
            if (io.follow_window) follow_window_size(io, frame);
            show_step(show, t);
            bool has_scene = false;
            if (!build_frame(io, t, exposure, *scene, &has_scene)) return false;
            const render_settings st = frame_settings(io);
            // The render writes every word of the frame; without one it is black.
            const float brightness = has_scene ? renderer.render(*scene, frame.words(), st) : -1.0f;
            if (has_scene && renderer.failed()) {  // no memory for the frame's samples
                std::fprintf(stderr, "raydemo: %s\n", no_memory_text(frame.width(), frame.height()).c_str());
                return false;
            }
            if (brightness >= 0.0f) {
                exposure.measured_brightness = brightness;
            } else {
                std::fill(frame.words(), frame.words() + frame.word_count(), 0u);
            }
            if (io.exposure_out) io.exposure_out->frame(io.clock->frame_index(), t, exposure.exposure_gain);
            // Offline without a dump nothing looks at the pixels.
            if (!io.offline || io.dump) renderer.convert(frame.words(), st, show.mask_image, screen_target(io));
            if (io.facts) *io.facts = show.cur_scene ? frame_facts{scene_number(show, show.cur_scene), renderer.rays()}
                                                     : frame_facts{};
            if (io.dump && !io.dump->frame(io.offline ? io.clock->picture_number() : n, t, shown_picture(io))) {
                std::fprintf(stderr, "raydemo: %s\n", io.dump->error().c_str());
                return false;
            }
            if (!io.offline) {
                const auto t0 = std::chrono::steady_clock::now();
                io.video->present(*io.screen);
                if (io.stats)
                    stats.add(renderer, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            bool quit = pump(io, viewer, n, t);
            bool waited = false;
            while (!quit && viewer && viewer->paused() && !viewer->seek_pending()) {
                waited = true;
                io.events->wait_message(paused_wait_ms);
                quit = pump(io, viewer, n, t);
                // Only when the screen wants it: a window uncovered or resized, a note.
                if (!quit && io.events->needs_present()) io.video->present(*io.screen);
            }
            if (waited) stats.restart();  // a pause is no frame's time
            if (quit) {
                show.quit_flag = 1;
                return true;
            }
        }
        if (show.quit_flag) {
            if (!io.loop) return true;
            show.reset();
            show_setup(show);
            exposure = exposure_state{};
            io.clock->restart();
            if (viewer) viewer->restarted();
        }
    }
}
