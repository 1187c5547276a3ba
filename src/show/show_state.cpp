#include "show/show_state.h"

scene* cur_scene = nullptr;
float cam_roll = 0.0f;
float fov_scale = 0.9f;
const uint8_t* mask_image = nullptr;
int32_t quit_flag = 0;
