#pragma once
// The ray-tracing state of one thread: the frame it traces, the current rays,
// the nearest hit and what the last secondary ray saw. The sampler's workers
// (sampler_worker) own one each; a test that traces rays makes its own.
#include <cstdint>

#include "engine/raytrace/trace_scene.h"
#include "engine/scene/quadric.h"
#include "engine/types/packedcolor.h"

struct tracestate {
    float prim_x, prim_y;   // current primary direction (z = 1)
    vec3 origin;            // current secondary ray origin
    vec3 dir;               // current secondary ray direction
    float nearest;          // distance of the nearest accepted hit, 10000 when none
    float max_depth;        // reflection depth limit, set by render_frame
    int32_t path_id;        // hash of the quadrics along the reflection path
    int32_t last_u, last_v; // texture coordinates at the last secondary hit
    int32_t last_light[3];  // light levels there
    const texture* last_texture;
    packedcolor* frame;     // frame buffer that batch shading writes
    const trace_scene* scene;  // the quadrics and lights the rays meet
    // Four rays or samples at a time with AVX2 where the processor has it;
    // false keeps to SSE2 (the same bits: tests hold the two against each other).
    bool wide = true;
};
