// One frame of 320 x 200 by the adaptive sampler as the program renders it
// (frame_renderer on one thread: the coarse pass, then the refinement and
// half-pixel passes block row by block row) and, side by side, by brute force
// (one primary ray per pixel, the same batch shading and final filter), on
// camera-space fixture scenes of rising difficulty. Reports time per frame and
// primary rays per frame; the ratio of the two rows of a scene is the speed-up.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/sampler_fixture.h"
#include "engine/sampler/frame_renderer.h"
#include "engine/sampler/render_frame.h"

namespace {

constexpr int W = 320, H = 200;

struct bench_scene {
    const char* name;
    void (*build)(frame_scene&);
};
const bench_scene scenes[] = {
    {"plane", fixture::scene_plane},
    {"spheres", fixture::scene_spheres},
    {"connected spheres", fixture::scene_connected},
    {"mirror", fixture::scene_mirror},
};

// The frame loop's settings: the conversion saturates a frame without glow.
render_settings loop_settings() {
    render_settings st = fixture::frame::settings(W, H);
    st.saturate = false;
    return st;
}

void BM_Adaptive(benchmark::State& state) {
    const bench_scene& sc = scenes[state.range(0)];
    auto scene = std::make_unique<frame_scene>();
    sc.build(*scene);
    state.SetLabel(sc.name);
    frame_renderer renderer;
    std::vector<packedcolor> frame((W + 1) * (H + 1));  // not cleared: the render writes every word
    const render_settings st = loop_settings();
    for (auto _ : state) {
        renderer.render(*scene, frame.data(), st);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["rays/frame"] = static_cast<double>(renderer.rays());
}

void BM_BruteForce(benchmark::State& state) {
    const bench_scene& sc = scenes[state.range(0)];
    fixture::frame f;
    sc.build(*f.scene);
    state.SetLabel(sc.name);
    const render_settings st = fixture::frame::settings(W, H);
    for (auto _ : state) {
        fixture::brute_force_render(f, st);
        benchmark::DoNotOptimize(f.words.data());
    }
    state.counters["rays/frame"] = W * H;
}

}  // namespace

BENCHMARK(BM_Adaptive)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForce)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
