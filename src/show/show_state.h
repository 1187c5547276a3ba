#pragma once
// Program-wide show variables: written by the show script (and the frame loop
// at start-up and on quit), read by the frame loop, the scene build and the
// display conversion.
#include <cstdint>

#include "engine/scene/scene.h"

extern scene* cur_scene;              // scene to build and render, or null
extern float cam_roll;
extern float fov_scale;               // 0.9 at start
extern const uint8_t* mask_image;     // 320 x 200 mask, or null
extern int32_t quit_flag;             // nonzero ends the frame loop
extern int32_t glow_mode;             // nonzero switches on the final filter's zoom glow
extern light light_table[light_count];  // the scene build's source lights; the script writes colours of 0 and 1
