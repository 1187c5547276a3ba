#pragma once
// Program-wide show variables: written by the frame loop and the show script,
// read by the scene build, the renderer and the display conversion.
#include <cstdint>

#include "raytrace/packedcolor.h"

struct scene;

constexpr int frame_width = 320;
constexpr int frame_height = 200;
constexpr int frame_stride = frame_width + 1;              // one extra column for the sampler
constexpr int frame_words = frame_stride * (frame_height + 1);

extern float row_time;                // show time in pattern rows, 1/256 resolution
extern const int32_t order_table[28]; // first row of each order: 64 * i
extern scene* cur_scene;              // scene to build and render, or null
extern float cam_roll;
extern float fov_scale;               // 0.9 at start
extern const uint8_t* mask_image;     // 320 x 200 mask, or null
extern int32_t glow_mode;             // nonzero: zoom glow in the final filter
extern int32_t quit_flag;             // nonzero ends the frame loop
extern packedcolor frame_buffer[frame_words];
