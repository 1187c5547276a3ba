#pragma once
// Scene descriptions and the per-frame scene build: the current scene becomes
// camera-space quadrics, clip planes and working lights, with exposure control.
#include <cstdint>

#include "engine/scene/quadric.h"

struct frame_scene;
struct texture;

struct sphere {
    vec3 centre;    // written by the animation rig; radius is always 1
    int32_t alive;  // recomputed by every build
};

struct connector {
    sphere* first;
    sphere* second;
    float shape;
};

struct material {
    const struct texture* texture;
    clipplane tex_u;
    clipplane tex_v;
    int32_t reflective;
    int32_t ambient[3];
    uint32_t light_mask;
};

struct quadricdesc {
    vec3 sq;
    vec3 cross;
    vec3 lin;
    float k;
    const struct material* material;
    const clipplane* clip_begin;  // static planes, or both null
    const clipplane* clip_end;
    const xform* transform;       // world -> description coordinates, or null
};

struct scene {
    sphere* spheres_begin;
    sphere* spheres_end;
    connector* connectors_begin;
    connector* connectors_end;
    const struct material* material;  // of every sphere and connector
    quadricdesc* descs_begin;
    quadricdesc* descs_end;
    vec3* eye;
    vec3* target;
    vec3* light0;
    vec3* light1;
};

struct light {
    vec3 position;
    int32_t colour[3];  // red, green, blue
};

constexpr int light_count = 32;

// The exposure control's state, carried from frame to frame by whoever runs
// the frames: each frame's build adapts the gain from the brightness that the
// frame before measured, and the frame's render measures it anew.
struct exposure_state {
    float exposure_gain = 1.0f;         // kept between frames, [0.2, 5.0]
    float target_brightness = 400.0f;   // never changes
    float measured_brightness = 1024.0f;  // the last frame's coarse pass
};

// The scene build, and connector_build: copies the material fields into the
// scratch quadric at the frame's quadric_pool_end.
void material_apply(frame_scene& f, const material* m);

// Once per frame after the timeline and the rig, with the frame's pools
// reset: exposure_step on `exposure`, then scene_geometry, then expose_lights
// on the frame's working_lights with the new gain. `light_table` holds the
// show's light_count source lights.
void scene_build(scene* s, float roll, const light* light_table, exposure_state& exposure, frame_scene& out);

// The build without the exposure, for a frame rendered ahead of the one before
// it: the pools and working_lights in camera space, with the light colours of
// light_table as they are (not yet scaled by the gain).
void scene_geometry(scene* s, float roll, const light* light_table, frame_scene& out);

// The exposure control: the gain that follows `gain` after a frame measured
// `measured`. It moves by at most 30% a frame toward `target` and stays within
// [0.2, 5.0]; a black frame (measured 0) gives the full 1.3.
float exposure_step(float gain, float measured, float target);

// Light colours scaled by the gain, each truncated toward zero; positions as
// they are. out may be in.
void expose_lights(const light* in, light* out, float gain);
