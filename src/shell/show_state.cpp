/*
 * Defines the program-wide show variables with their start-up values, and a frame buffer with room
 * for one extra column and row.
 */
#include "shell/show_state.h"

float row_time = 0.0f;
const int32_t order_table[28] = {
    0,    64,   128,  192,  256,  320,  384,  448,  512,  576,  640,  704,  768,  832,
    896,  960,  1024, 1088, 1152, 1216, 1280, 1344, 1408, 1472, 1536, 1600, 1664, 1728};
scene* cur_scene = nullptr;
float cam_roll = 0.0f;
float fov_scale = 0.9f;
const uint8_t* mask_image = nullptr;
int32_t glow_mode = 0;
int32_t quit_flag = 0;
packedcolor frame_buffer[frame_words];
