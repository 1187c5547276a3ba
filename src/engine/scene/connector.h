#pragma once
// Sphere connectors: one quadric of revolution that joins two unit spheres,
// touching each tangentially along a circle and capped there by two clip planes.
#include "engine/scene/quadric.h"

struct frame_scene;

// Scene build, once per connector, after material_apply has filled the scratch
// quadric at the frame's quadric_pool_end. Appends the join (and its two caps while the
// spheres stay separate) or nothing when the neck has pinched off. Returns 1
// when both spheres are still to be drawn, 0 when the join has become one
// ellipsoid that swallows them. Coincident centres give non-finite coefficients.
// When a pool is full the join is dropped whole and the result still stands.
int connector_build(frame_scene& f, vec3 p1, vec3 p2, float shape);
