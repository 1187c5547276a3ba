#pragma once
// The arithmetic of shading on runs of samples from one quadric's list, for
// the two batch shaders (shade_samples, and shade_geometry with its second
// half): hit points and normals, lights and texture coordinates, and the
// reflected rays level by level. Each kernel gives every sample the bits the
// one-sample forms of shading.h give it, four samples at a time with AVX2
// where the processor has it and the trace state's `wide` allows.
#include <cstdint>

#include "engine/raytrace/samplenode.h"
#include "engine/raytrace/shading.h"
#include "engine/raytrace/tracestate.h"

// Samples are shaded in runs of at most this many.
constexpr int shading_run_length = 16;

// Whether the kernels take four samples at a time for ts.
bool shading_runs_wide(const tracestate& ts);

// Hit points (dist * (dirx, diry, 1), rounded to float) and normals of count
// primary samples on q.
void run_hit_points_and_normals(const tracestate& ts, const quadric& q, samplenode* const* s, int count, vec3* p,
                                vec3* n);

// Light levels (ambient plus the lights of ts.scene, colour first) and texture
// coordinates of count primary hits on q.
void run_light_and_texture(const tracestate& ts, const quadric& q, int count, const vec3* p, const vec3* n,
                           int32_t (*lit)[3], int32_t* u, int32_t* v);

// One level of a run's reflected rays: ray j leaves o[j] along w[j] and hits
// hit[j] (or nothing) at distance t[j]; h[j] is what shade_surface_hit gives
// there (only the point and the normal unless the level was lit).
struct reflected_rays {
    int count = 0;
    int from[shading_run_length];  // its ray in the level before (level 1: the run's sample)
    vec3 o[shading_run_length], w[shading_run_length];
    quadric* hit[shading_run_length];
    float t[shading_run_length];
    surface_hit h[shading_run_length];
    // Its own reflection: an index in the next level, or not_traced (none, or
    // deeper than the levels batched: the one-ray forms go on from there).
    int next[shading_run_length];
};
constexpr int not_traced = -1;
constexpr int reflection_levels = 3;

// Traces the count first reflected rays (o[k], w[k]) of a run and, level by
// level, the reflections of the mirrors they hit while the depth allows
// (depth d reflects again when float(d) < ts.max_depth), into levels[0..]; with
// `lit`, the hits' light levels and texture coordinates too. Returns the number
// of levels filled.
int trace_reflections(tracestate& ts, int count, const vec3* o, const vec3* w, bool lit,
                      reflected_rays (&levels)[reflection_levels]);

// The next run of primary samples of q's list with their hit points and
// normals and, on a mirror, their reflected directions and rays traced.
struct primary_run {
    samplenode* s[shading_run_length];
    int count = 0;
    vec3 points[shading_run_length], normals[shading_run_length];
    bool reflects = false;  // ts.max_depth > 0 and q mirrors
    vec3 dirs[shading_run_length];
    reflected_rays levels[reflection_levels];
};
// Takes up to shading_run_length samples from `next` on (moving it on).
void take_primary_run(tracestate& ts, const quadric& q, samplenode*& next, bool lit, primary_run& run);
