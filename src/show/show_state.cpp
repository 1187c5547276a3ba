#include "show/show_state.h"

scene* cur_scene = nullptr;
float cam_roll = 0.0f;
float fov_scale = 0.9f;
const uint8_t* mask_image = nullptr;
int32_t quit_flag = 0;
int32_t glow_mode = 0;
light light_table[light_count];
