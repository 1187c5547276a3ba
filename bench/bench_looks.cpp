// The two looks side by side: the show's frames (rows 0, 8, ... 1600) as the
// live frame loop makes them, render and conversion into the look's picture
// (RGB565 with the designed look, eight bits a channel with the high look's
// fine textures, bilinear fetches and drawn mask), at 320 x 200, 1920 x 1080
// and 3840 x 2160 on 2 threads (the live split into bands from 640 x 400 on).
// Counters: frames a second over the pass and the median frame.
// BM_LooksCounted renders every 200th row (9 frames) on one thread for
// callgrind, which counts the instructions of the pass alone with
// valgrind --tool=callgrind --toggle-collect='*looks_pass*' and a
// --benchmark_filter such as BM_LooksCounted/1920/1080/1/1 (the count over 9
// is the instructions a frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../tests/show_data.h"
#include "engine/picture/picture_maker.h"
#include "engine/sampler/frame_renderer.h"
#include "engine/scene/frame_scene.h"
#include "show/show_frame.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace {

struct look_renderer {
    int32_t width, height;
    bool high;
    std::unique_ptr<show_state> show;
    exposure_state exposure;
    std::unique_ptr<frame_scene> scene = std::make_unique<frame_scene>();
    frame_renderer renderer;
    std::vector<packedcolor> frame;
    std::vector<uint16_t> pixels16;
    std::vector<uint32_t> pixels32;
    picture_target target;

    look_renderer(int32_t w, int32_t h, int threads, bool high_look)
        : width(w), height(h), high(high_look), show(built_show_data().new_show(high_look)), renderer(threads),
          frame(static_cast<size_t>(w + 1) * (h + 1)) {
        if (high) {
            pixels32.resize(static_cast<size_t>(w) * h);
            target = {w, h, nullptr, pixels32.data()};
        } else {
            pixels16.resize(static_cast<size_t>(w) * h);
            target = {w, h, pixels16.data(), nullptr};
        }
    }
};

// One pass through the show; each frame's time in ms into `ms`. Kept out of
// line so that callgrind can count it alone.
__attribute__((noinline)) void looks_pass(look_renderer& r, std::vector<double>& ms, int step) {
    r.show->reset();
    show_setup(*r.show);
    r.exposure = exposure_state{};
    ms.clear();
    for (int row = 0; row <= 1600; row += step) {
        const auto t0 = std::chrono::steady_clock::now();
        show_frame(*r.show, r.exposure, *r.scene, r.renderer, static_cast<float>(row), r.width, r.height,
                   r.frame.data(), &r.target);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
}

// Args: width, height, threads, look (0 designed, 1 high); rows `step` apart.
void looks(benchmark::State& state, int step) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const bool high = state.range(3) != 0;
    look_renderer r(w, h, static_cast<int>(state.range(2)), high);
    std::vector<double> ms;
    for (auto _ : state) looks_pass(r, ms, step);
    double total = 0;
    for (double m : ms) total += m;
    std::sort(ms.begin(), ms.end());
    state.counters["fps"] = static_cast<double>(ms.size()) / (total / 1000.0);
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.SetLabel(std::string(high ? "high" : "designed") + " " + std::to_string(w) + "x" + std::to_string(h));
}
void BM_Looks(benchmark::State& state) { looks(state, 8); }
void BM_LooksCounted(benchmark::State& state) { looks(state, 200); }
BENCHMARK(BM_Looks)
    ->Args({320, 200, 2, 0})->Args({320, 200, 2, 1})
    ->Args({1920, 1080, 2, 0})->Args({1920, 1080, 2, 1})
    ->Args({3840, 2160, 2, 0})->Args({3840, 2160, 2, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LooksCounted)
    ->Args({320, 200, 1, 0})->Args({320, 200, 1, 1})
    ->Args({1920, 1080, 1, 0})->Args({1920, 1080, 1, 1})
    ->Args({3840, 2160, 1, 0})->Args({3840, 2160, 1, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
