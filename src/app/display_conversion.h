#pragma once
// The packed frame turned into the 16-bit picture on screen, and the logo mask.
#include <cstdint>

#include "engine/types/packedcolor.h"

// RGB565 of a packed colour whose channels are 0..127: red and blue keep
// channel bits 2-6, green bits 1-6; higher channel bits are dropped.
constexpr uint16_t packed_to_rgb565(packedcolor c) {
    uint32_t v = (c >> 2) & 0x07E0F81Fu;
    return static_cast<uint16_t>(v + (v >> 16));
}

// Frame loop, after the render: columns 0..319 of rows 0..199 of the 321-wide
// frame into the 320 x 200 picture (the extra column and row never show).
void convert_frame(const packedcolor* frame, uint16_t* pixels);

// Frame loop, after the conversion while the script shows the mask: every
// pixel whose mask byte is not 0xFF goes black.
void apply_mask(const uint8_t* mask, uint16_t* pixels);
