#pragma once
// The frame surface shared by the frame loop and the video output.
#include <cstdint>

struct surface {
    int32_t width;        // pixels per row
    int32_t height;       // rows
    int32_t bpp;          // 16 or 32
    uint16_t* pixels16;   // width * height RGB565, row-major, no gaps (16 bits per pixel)
    uint32_t* pixels32;   // width * height XRGB8888 (32 bits per pixel)
};
