#pragma once
// Animated cameras, lights, sphere centres and the spinning transform.
// Everything here is recomputed each frame from anim_phase and cam_drop, for all
// five scenes whether shown or not; the scene records point at these vectors.
#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"

struct show_record;

// Once per frame after the timeline step and before the scene build: the
// rig's outputs in s (eye1 .. target5, lamp12 .. lamp5, the centres of
// spheres3 and spheres4, spin_frame) from its inputs anim_phase and cam_drop,
// and from the centres of spheres4 as the frame before left them.
void animation_rig(show_record& s);

// The rig's quasi-periodic wiggle. Callers round x to float first.
double wobble(float x);
