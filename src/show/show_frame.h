#pragma once
// One frame of the show as values: the show stepped to the frame's row time,
// its current scene built, rendered, converted and masked. Whoever runs the
// frames (the frame loop, the frame pipeline, the tests, a build without the
// app) holds the show state, the exposure, the frame's scene and the renderer,
// and hands them in; nothing here keeps anything between calls.
#include <cstdint>

#include "engine/sampler/frame_renderer.h"
#include "engine/sampler/render_frame.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/scene.h"
#include "show/show_state.h"

// The settings the show's current frame renders with at a picture size:
// reflection depth 2, fov_scale, the glow while glow_mode is set, and the
// 7-bit saturation of a frame without glow left to the conversion.
render_settings show_render_settings(const show_record& show, int32_t width, int32_t height);

// The first step of every frame: the show at row_time, the timeline stepped
// and the animation rig run. No scene build and no render: a show is
// replayed to a row this way.
void show_step(show_state& show, float row_time);

// A show started at a later row (the live --start, a seek): the show from
// its start-up values, set up and stepped (timeline and rig) at rows 0,
// step, 2 step, ... below `row`, so that every interpolation and light colour
// is where the whole show has them when its next frame is at `row`. The
// exposure is not replayed: live, it adapts from there.
void show_replay(show_state& show, float row, double step);

// The frame's scene once the show is stepped: out's pools emptied and the
// current scene built into them, its exposure adapted from the frame before
// (scene_build). False, the pools left empty, while the show has no scene.
bool show_build(show_state& show, exposure_state& exposure, frame_scene& out);

// The same without the exposure, for a frame rendered ahead of the one before
// it (scene_geometry): light colours as the light table has them.
bool show_geometry(show_state& show, frame_scene& out);

// All of one frame: show_step, show_build, the render into `frame` (row
// stride width + 1, (width + 1) x (height + 1) words; black without a scene),
// the exposure moved on by the frame's brightness, and with `pixels` (width x
// height) the conversion and the mask. Returns the frame's settings. With
// `wide` false every kernel keeps to SSE2.
render_settings show_frame(show_state& show, exposure_state& exposure, frame_scene& scene, frame_renderer& renderer,
                           float row_time, int32_t width, int32_t height, packedcolor* frame, uint16_t* pixels,
                           bool wide = true);
