// One frame of 320 x 200 by the adaptive sampler and, side by side, by brute
// force (one primary ray per pixel, the same batch shading and final filter), on
// camera-space fixture scenes of rising difficulty. Reports time per frame and
// primary rays per frame; the ratio of the two rows of a scene is the speed-up.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/sampler_fixture.h"
#include "engine/sampler/render_frame.h"
#include "engine/sampler/trace_sample.h"

namespace {

constexpr int W = 320, H = 200;

struct Scene {
    const char* name;
    void (*build)();
};
const Scene scenes[] = {
    {"plane", fixture::scene_plane},
    {"spheres", fixture::scene_spheres},
    {"connected spheres", fixture::scene_connected},
    {"mirror", fixture::scene_mirror},
};

std::vector<packedcolor>& frame() {
    static std::vector<packedcolor> f((W + 1) * (H + 1));
    return f;
}

void BM_Adaptive(benchmark::State& state) {
    const Scene& sc = scenes[state.range(0)];
    sc.build();
    state.SetLabel(sc.name);
    for (auto _ : state) {
        std::fill(frame().begin(), frame().end(), 0u);  // as the frame loop clears it
        render_frame(frame().data(), W, H, 2, 0.9f);
        benchmark::DoNotOptimize(frame().data());
    }
    state.counters["rays/frame"] = rays_traced;
}

void BM_BruteForce(benchmark::State& state) {
    const Scene& sc = scenes[state.range(0)];
    sc.build();
    state.SetLabel(sc.name);
    for (auto _ : state) {
        std::fill(frame().begin(), frame().end(), 0u);
        fixture::brute_force_render(frame().data(), W, H, 2, 0.9f);
        benchmark::DoNotOptimize(frame().data());
    }
    state.counters["rays/frame"] = W * H;
}

}  // namespace

BENCHMARK(BM_Adaptive)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForce)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
