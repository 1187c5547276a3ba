#pragma once
// Animated cameras, lights, sphere centres and the spinning transform.
// Everything here is recomputed each frame from anim_phase and cam_drop, for all
// five scenes whether shown or not; the scene records point at these vectors.
#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"

// Frame loop, once per frame after timeline_step and before scene_build.
void animation_rig();

// The rig's quasi-periodic wiggle. Callers round x to float first.
double wobble(float x);

// Inputs, written by the show script.
extern float anim_phase;  // every formula depends on it
extern float cam_drop;    // lowers the eyes of scenes 3 and 4

// Outputs. Scene n reads eyeN / targetN as its camera.
extern vec3 eye1, target1;
extern vec3 eye2, target2;
extern vec3 eye3, target3;  // eye3 is also a light of scene 3
extern vec3 eye4, target4;  // eye4 is also a light of scene 4; target4 lags a frame
extern vec3 eye5, target5;  // eye5 is also a light of scene 5
extern vec3 lamp12;         // light 0 of scenes 1 and 2
extern vec3 lamp3, lamp4, lamp5;
extern vec3 lamp_zero;      // light 1 of scenes 1 and 2: never written, stays at the origin
extern sphere spheres3[5];  // the rig writes only the centres; the build owns alive
extern sphere spheres4[3];
extern xform spin_frame;    // turns the mirror ring of scenes 1 and 2
