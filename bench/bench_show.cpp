// The whole show, frame by frame, as the program renders it: per-frame time
// of the render and the display conversion (median, 90th percentile and
// mean over the show at 8 rows a frame) at the design size on one thread and
// at 1920 x 1200 and 3840 x 2400 on 1, 2 and all threads (frames split into
// bands); the live frame at 320 x 200 with the mask and the copy into a
// 32-bit back buffer; and the offline throughput with frames in flight. Run with
// --benchmark_filter to pick one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/show_data.h"
#include "app/frame_buffer.h"
#include "app/frame_loop.h"
#include "app/music_clock.h"
#include "app/video/pixel_copy.h"
#include "app/video/surface.h"
#include "app/video/videowin.h"
#include "engine/sampler/frame_renderer.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/scene.h"
#include "platform/display.h"
#include "platform/system.h"
#include "show/show_frame.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace {

int all_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Renders frames at rows 0, 8, ... 1600 one at a time as the frame loop does
// (show_frame), on `threads` threads (a frame of 640 x 400 or more split into
// bands of block rows, as the program splits it).
struct show_renderer {
    int32_t width, height;
    std::unique_ptr<show_state> show = built_show_data().new_show();
    exposure_state exposure;
    std::unique_ptr<frame_scene> scene = std::make_unique<frame_scene>();
    frame_renderer renderer;
    std::vector<packedcolor> frame;
    std::vector<uint16_t> pixels;

    show_renderer(int32_t w, int32_t h, int threads)
        : width(w), height(h), renderer(threads), frame(static_cast<size_t>(w + 1) * (h + 1)),
          pixels(static_cast<size_t>(w) * h) {}

    int64_t rays = 0;  // primary rays traced so far

    // The show from its start again.
    void restart() {
        show->reset();
        show_setup(*show);
        exposure = exposure_state{};
    }
    // One frame at row t, the show stepped to it.
    void frame_at(float t) {
        show_frame(*show, exposure, *scene, renderer, t, width, height, frame.data(), pixels.data());
        if (show->cur_scene) rays += renderer.rays();
    }
};

// Per-frame times of one pass through the show; counters in milliseconds.
void BM_ShowFrames(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const int threads = state.range(2) > 0 ? static_cast<int>(state.range(2)) : all_threads();
    show_renderer r(w, h, threads);
    std::vector<double> ms;
    for (auto _ : state) {
        r.restart();
        ms.clear();
        r.rays = 0;
        for (int row = 0; row <= 1600; row += 8) {
            const auto t0 = std::chrono::steady_clock::now();
            r.frame_at(static_cast<float>(row));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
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
    show_renderer r(320, 200, 1);
    static uint32_t lut[65536];
    build_lut16to32(lut);
    std::vector<uint8_t> back(320 * 200 * 4);
    std::vector<double> ms;
    for (auto _ : state) {
        r.restart();
        ms.clear();
        for (int row = 0; row <= 1600; row += 8) {
            const auto t0 = std::chrono::steady_clock::now();
            r.frame_at(static_cast<float>(row));
            convert16to32(r.pixels.data(), 320, 200, lut, back.data(), 320 * 4);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["budget_share"] = ms[ms.size() / 2] / (1000.0 / 60.0);
}
BENCHMARK(BM_LiveFrame320)->Unit(benchmark::kMillisecond)->Iterations(3);

// Offline throughput: the whole show at 2 rows a frame (801 frames) through
// the frame loop, frames in flight on N threads; milliseconds per frame.
void BM_OfflineShow(benchmark::State& state) {
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : all_threads();
    struct null_sink final : frame_sink {
        std::string none;
        int64_t frames = 0;
        bool frame(int64_t, float, const picture&) override { return ++frames > 0; }
        const std::string& error() const override { return none; }
    } sink;
    for (auto _ : state) {
        const auto show = built_show_data().new_show();
        surface screen{0, 0, 0, nullptr, nullptr};
        videowin video(nullptr, headless_system());
        video.set_instance(&headless_display());
        video.open(screen, design_width, design_height, 16, 0);
        virtual_row_clock clock(0, 1600, 2);
        window_message message{window_message_code::none, 0};
        frame_loop_io io{show.get(), &clock, &video, &screen, &headless_display(), &sink, &message, false, ""};
        io.threads = threads;
        io.offline = true;
        frame_loop(io);
    }
    state.counters["ms_per_frame"] = benchmark::Counter(static_cast<double>(sink.frames) / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_OfflineShow)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
