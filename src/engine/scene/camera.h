#pragma once
// The camera frame: the xform whose map takes camera coordinates (x right,
// y up, z along the view) to world coordinates.
#include "engine/scene/quadric.h"

// Scene build, once per frame: r0 right and r1 up (both turned by roll radians,
// a positive roll turning r0 toward r1), r2 forward, r3 the eye. The world's up
// is (0, 1, 0); eye equal to target or a vertical view give non-finite rows,
// and callers never pass either.
xform camera_frame(vec3 eye, vec3 target, float roll);
