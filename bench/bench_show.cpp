// The whole show, frame by frame, as the program renders it: per-frame time
// of the render and the display conversion (median, 90th percentile and
// mean over the show at 8 rows a frame) at the design size on one thread and
// at 1920 x 1200 and 3840 x 2400 on 1, 2 and all threads (frames split into
// bands); the
// live frame at 320 x 200 with the mask and the copy into a 32-bit back
// buffer; and the offline throughput with frames in flight. Run with
// --benchmark_filter to pick one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/picture/display_conversion.h"
#include "app/frame_buffer.h"
#include "app/frame_loop.h"
#include "app/lifecycle.h"
#include "app/music_clock.h"
#include "app/video/pixel_copy.h"
#include "app/video/surface.h"
#include "app/video/videowin.h"
#include "engine/sampler/frame_renderer.h"
#include "engine/sampler/render_frame.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/scene.h"
#include "engine/texture/texture.h"
#include "engine/timeline/timeline.h"
#include "platform/display.h"
#include "platform/system.h"
#include "show/animation_rig.h"
#include "show/scene_content.h"
#include "show/show_reset.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace {

void load_data() {
    static bool loaded = false;
    if (loaded) return;
    const std::string dir = RAYDEMO_DATA_DIR;
    read_data_file((dir + "/loko.raw").c_str(), mask_data, 64000);
    read_data_file((dir + "/clif.16").c_str(), clif_source, 2048);
    read_data_file((dir + "/worms.16").c_str(), worms_source, 2048);
    prepare_textures(clif_source, worms_source, clif_texture, worms_texture);
    loaded = true;
}

int all_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Renders frames at rows 0, 8, ... 1600 one at a time as the frame loop does,
// on `threads` threads (a frame of 640 x 400 or more split into bands of
// block rows, as the program splits it).
struct show_renderer {
    int32_t width, height;
    frame_renderer renderer;
    std::unique_ptr<frame_scene> scene = std::make_unique<frame_scene>();
    exposure_state exposure;
    std::vector<packedcolor> frame;
    std::vector<uint16_t> pixels;

    show_renderer(int32_t w, int32_t h, int threads)
        : width(w), height(h), renderer(threads), frame(static_cast<size_t>(w + 1) * (h + 1)),
          pixels(static_cast<size_t>(w) * h) {}

    int64_t rays = 0;  // primary rays traced so far

    // One frame at row t, the show stepped to it.
    void frame_at(float t) {
        row_time = t;
        reset_pools(*scene);
        timeline_step();
        animation_rig();
        if (!cur_scene) return;
        scene_build(cur_scene, cam_roll, light_table, exposure, *scene);
        render_settings st = {width, height, 2, fov_scale, glow_mode != 0};
        st.saturate = false;
        const float b = renderer.render(*scene, frame.data(), st);
        if (b >= 0.0f) exposure.measured_brightness = b;
        rays += renderer.rays();
        renderer.convert(frame.data(), st, mask_image, pixels.data());
    }
};

// Per-frame times of one pass through the show; counters in milliseconds.
void BM_ShowFrames(benchmark::State& state) {
    load_data();
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const int threads = state.range(2) > 0 ? static_cast<int>(state.range(2)) : all_threads();
    show_renderer r(w, h, threads);
    std::vector<double> ms;
    for (auto _ : state) {
        reset_show_state();
        show_setup();
        r.exposure = exposure_state{};
        ms.clear();
        r.rays = 0;
        for (int row = 0; row <= 1600; row += 8) {
            const auto t0 = std::chrono::steady_clock::now();
            r.frame_at(static_cast<float>(row));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    reset_show_state();
    double total = 0;
    for (double m : ms) total += m;
    // Primary rays (half-pixel rays included) per second of one thread.
    state.counters["Mrays_per_s_per_thread"] = static_cast<double>(r.rays) / (total / 1000.0) / threads / 1e6;
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    state.counters["mean_ms"] = sum / static_cast<double>(ms.size());
    state.counters["threads"] = threads;
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_ShowFrames)
    ->Args({320, 200, 1})
    ->Args({1920, 1200, 1})->Args({1920, 1200, 2})->Args({1920, 1200, 0})
    ->Args({3840, 2400, 2})->Args({3840, 2400, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// The live frame at 320 x 200 on one thread: render, conversion, mask and the
// copy into a 32-bit back buffer, over the show at 8 rows a frame. Per-frame
// median against the budget of 5% of a 60 Hz frame (0.83 ms).
void BM_LiveFrame320(benchmark::State& state) {
    load_data();
    show_renderer r(320, 200, 1);
    static uint32_t lut[65536];
    build_lut16to32(lut);
    std::vector<uint8_t> back(320 * 200 * 4);
    std::vector<double> ms;
    for (auto _ : state) {
        reset_show_state();
        show_setup();
        r.exposure = exposure_state{};
        ms.clear();
        for (int row = 0; row <= 1600; row += 8) {
            const auto t0 = std::chrono::steady_clock::now();
            r.frame_at(static_cast<float>(row));
            convert16to32(r.pixels.data(), 320, 200, lut, back.data(), 320 * 4);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    reset_show_state();
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["budget_share"] = ms[ms.size() / 2] / (1000.0 / 60.0);
}
BENCHMARK(BM_LiveFrame320)->Unit(benchmark::kMillisecond)->Iterations(3);

// Offline throughput: the whole show at 2 rows a frame (801 frames) through
// the frame loop, frames in flight on N threads; milliseconds per frame.
void BM_OfflineShow(benchmark::State& state) {
    load_data();
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : all_threads();
    struct null_sink final : frame_sink {
        std::string none;
        int64_t frames = 0;
        bool frame(int64_t, float, const picture&) override { return ++frames > 0; }
        const std::string& error() const override { return none; }
    } sink;
    for (auto _ : state) {
        reset_show_state();
        surface screen{0, 0, 0, nullptr, nullptr};
        videowin video(nullptr, headless_system());
        video.set_instance(&headless_display());
        video.open(screen, frame_width, frame_height, 16, 0);
        virtual_row_clock clock(0, 1600, 2);
        window_message message{window_message_code::none, 0};
        frame_loop_io io{&clock, &video, &screen, &headless_display(), &sink, &message, false, ""};
        io.threads = threads;
        io.offline = true;
        frame_loop(io);
    }
    reset_show_state();
    state.counters["ms_per_frame"] = benchmark::Counter(static_cast<double>(sink.frames) / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_OfflineShow)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
