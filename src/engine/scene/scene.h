#pragma once
// Scene descriptions and the per-frame scene build: the current scene becomes
// camera-space quadrics, clip planes and working lights, with exposure control.
#include <cstdint>

#include "engine/scene/quadric.h"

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

extern light light_table[light_count];     // source; the show writes colours of 0 and 1
extern light working_lights[light_count];  // camera space, scaled by exposure_gain

extern float exposure_gain;        // 1.0 at start, kept between frames, [0.2, 5.0]
extern float target_brightness;    // 400.0
extern float measured_brightness;  // 1024.0 at start; written by the coarse pass

// Copies the material fields into the scratch quadric at quadric_pool_end.
void material_apply(const material* m);

// Frame loop, once per frame after the timeline and the rig, with the pools
// reset: exposure_step, then scene_geometry, then expose_lights on
// working_lights with the new gain.
void scene_build(scene* s, float roll);

// The build without the exposure, for a frame rendered ahead of the one before
// it: the pools and working_lights in camera space, with the light colours of
// light_table as they are (not yet scaled by the gain).
void scene_geometry(scene* s, float roll);

// The exposure control: the gain that follows `gain` after a frame measured
// `measured`. It moves by at most 30% a frame toward target_brightness and
// stays within [0.2, 5.0]; a black frame (measured 0) gives the full 1.3.
float exposure_step(float gain, float measured);

// Light colours scaled by the gain, each truncated toward zero; positions as
// they are. out may be in.
void expose_lights(const light* in, light* out, float gain);
