#pragma once
// One frame's scene as the scene build leaves it for the renderer: the quadric
// and clip-plane pools and the working lights, all in camera space. Whoever
// runs the frames owns one for each frame it has in progress: it empties the
// pools, hands the record to scene_build, which fills it, then to the
// renderer, which reads it.
#include <cstdint>

#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"

struct frame_scene {
    // The record at quadric_pool_end is the producer's scratch record, so a
    // pool holds one record beyond its capacity; cursors never move past the
    // capacity. Quadrics point into clipplane_pool: the record stays where it
    // was made (it is not copied).
    quadric quadric_pool[quadric_pool_capacity + 1]{};
    quadric* quadric_pool_end = quadric_pool;
    clipplane clipplane_pool[clipplane_pool_capacity + 1]{};
    clipplane* clipplane_pool_end = clipplane_pool;
    light working_lights[light_count]{};  // camera space, scaled by the exposure gain

    frame_scene() = default;
    frame_scene(const frame_scene&) = delete;
    frame_scene& operator=(const frame_scene&) = delete;

    int32_t quadric_count() const { return static_cast<int32_t>(quadric_pool_end - quadric_pool); }
};

// Whoever runs the frames, at the start of every frame: empties both pools.
void reset_pools(frame_scene& f);

// Producers call these instead of ++cursor: they refuse to pass the capacity
// (the record is then dropped and the frame goes on). Return true if advanced.
bool advance_quadric_pool(frame_scene& f);
bool advance_clipplane_pool(frame_scene& f);
