// Ray tracer cost on the largest frame the show builds: 16 quadrics and 20 clip
// planes (five spheres, all ten connectors with their caps, one floor/ceiling).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/raytrace/batch_shading.h"
#include "engine/raytrace/intersect.h"
#include "engine/raytrace/samplenode.h"
#include "engine/raytrace/trace_scene.h"
#include "engine/raytrace/tracestate.h"
#include "engine/scene/connector.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/scene.h"
#include "engine/texture/texture.h"

namespace {

constexpr int width = 320, height = 200;

// The frame, its trace scene and one trace state bound to them.
struct traced_frame {
    std::unique_ptr<frame_scene> scene = std::make_unique<frame_scene>();
    std::unique_ptr<trace_scene> traced = std::make_unique<trace_scene>();
    tracestate ts{};
};

// Builds the frame in camera space straight into the pools; false if its shape is off.
bool build_largest_frame(traced_frame& out) {
    frame_scene& f = *out.scene;
    static texture tex;
    for (int i = 0; i < texture_size * texture_size; ++i) tex.texel[i] = static_cast<uint8_t>((i * 37) ^ (i >> 8));
    static const material mat = {&tex, {{65536 * 8, 0, 0}, 0}, {{0, 65536 * 8, 0}, 0}, 1024, {120, 110, 100}, 3u};
    static const material floor_mat = {&tex, {{65536 * 4, 0, 0}, 0}, {{0, 0, 65536 * 4}, 0}, 0, {200, 200, 200}, 3u};

    reset_pools(f);
    vec3 centres[5];
    for (int i = 0; i < 5; ++i) {
        double a = i * 2 * M_PI / 5;
        centres[i] = {static_cast<float>(2 * std::cos(a)), static_cast<float>(2 * std::sin(a)), 8.0f + 0.3f * i};
    }
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j) {
            material_apply(f, &mat);
            connector_build(f, centres[i], centres[j], 0.5f);
        }
    for (const vec3& c : centres) {
        material_apply(f, &mat);
        quadric& q = *f.quadric_pool_end;
        q.sq = {1, 1, 1};
        q.cross = {0, 0, 0};
        q.lin = {-2 * c.x, -2 * c.y, -2 * c.z};
        q.k = c.x * c.x + c.y * c.y + c.z * c.z - 1;
        quadric_derive(q);
        q.clip_begin = q.clip_end = nullptr;
        advance_quadric_pool(f);
    }
    material_apply(f, &floor_mat);
    quadric& floor = *f.quadric_pool_end;  // 16 - y^2: floor and ceiling at y = -4 and 4, seen from between them
    floor.sq = {0, -1, 0};
    floor.cross = {0, 0, 0};
    floor.lin = {0, 0, 0};
    floor.k = 16;
    quadric_derive(floor);
    floor.clip_begin = floor.clip_end = f.clipplane_pool_end;
    advance_quadric_pool(f);

    f.working_lights[0] = {{-3, 3, 2}, {3000, 2800, 2600}};
    f.working_lights[1] = {{4, 2, 5}, {1500, 1500, 2000}};
    trace_scene_setup(*out.traced, f.quadric_pool, f.quadric_count(), f.working_lights);
    out.ts.scene = out.traced.get();
    out.ts.max_depth = 2;
    return f.quadric_count() == 16 && f.clipplane_pool_end - f.clipplane_pool == 20;
}

// Primary directions of the whole picture, row by row.
std::vector<std::pair<float, float>> picture_rays() {
    std::vector<std::pair<float, float>> rays;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rays.push_back({(x - width / 2) / 256.0f, (height / 2 - y) / 256.0f});
    return rays;
}

void BM_trace_primary(benchmark::State& state) {
    traced_frame fr;
    if (!build_largest_frame(fr)) state.SkipWithError("fixture is not 16 quadrics and 20 clip planes");
    tracestate& ts = fr.ts;
    const auto rays = picture_rays();
    samplenode s{};
    size_t i = 0;
    for (auto _ : state) {
        ts.prim_x = rays[i].first;
        ts.prim_y = rays[i].second;
        trace_primary(ts, s);
        benchmark::DoNotOptimize(s.hitquad);
        if (++i == rays.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_trace_primary);

// Shading per sample, reflections included; every pixel of the picture that hits something.
void BM_shade_samples(benchmark::State& state) {
    traced_frame fr;
    if (!build_largest_frame(fr)) state.SkipWithError("fixture is not 16 quadrics and 20 clip planes");
    tracestate& ts = fr.ts;
    std::vector<packedcolor> frame((width + 1) * (height + 1));
    ts.frame = frame.data();
    const auto rays = picture_rays();
    std::vector<samplenode> hits;
    for (size_t i = 0; i < rays.size(); ++i) {
        samplenode s{};
        s.pixel = static_cast<int32_t>(i / width * (width + 1) + i % width);
        s.dirx = ts.prim_x = rays[i].first;
        s.diry = ts.prim_y = rays[i].second;
        trace_primary(ts, s);
        if (s.hitquad) hits.push_back(s);
    }
    std::vector<samplenode*> heads(quadric_pool_capacity + 1, nullptr);
    for (auto _ : state) {
        for (samplenode& s : hits) {  // the sampler's push, a pointer write per sample
            samplenode*& head = heads[s.hitquad - fr.traced->quadrics];
            s.link = head;
            head = &s;
        }
        shade_samples(ts, heads.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hits.size()));
    state.counters["samples"] = static_cast<double>(hits.size());
}
BENCHMARK(BM_shade_samples);

}  // namespace
