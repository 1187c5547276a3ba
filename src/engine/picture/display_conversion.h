#pragma once
// The packed frame turned into the 16-bit picture on screen, and the logo mask.
// The frame loop converts every frame it shows or hands on; the pictures then
// go to the screen and to the frame sinks (dumps, captures, screenshots).
#include <cstdint>
#include <vector>

#include "engine/types/packedcolor.h"

// A finished RGB565 picture as it is handed on: width x height pixels,
// row-major, no gaps. Whoever takes it reads the size from here, never from
// the run's settings: a picture may change size between frames.
struct picture {
    int32_t width = 0, height = 0;
    const uint16_t* pixels = nullptr;
    int64_t pixel_count() const { return int64_t(width) * height; }
};

// A picture kept past the call that handed it on (a frame queued for its PNG).
struct picture_copy {
    int32_t width = 0, height = 0;
    std::vector<uint16_t> pixels;
    picture_copy() = default;
    explicit picture_copy(const picture& p)
        : width(p.width), height(p.height), pixels(p.pixels, p.pixels + p.pixel_count()) {}
    picture view() const { return {width, height, pixels.data()}; }
};

// RGB565 of a packed colour whose channels are 0..127: red and blue keep
// channel bits 2-6, green bits 1-6; higher channel bits are dropped.
constexpr uint16_t packed_to_rgb565(packedcolor c) {
    uint32_t v = (c >> 2) & 0x07E0F81Fu;
    return static_cast<uint16_t>(v + (v >> 16));
}

// Frame loop, after the render: columns 0..width-1 of rows 0..height-1 of the
// frame (row stride width + 1; the extra column and row never show) into the
// width x height picture. With `saturate` every word goes through
// color_saturate first: the render leaves that to the conversion when the
// frame has no glow.
void convert_frame(const packedcolor* frame, int32_t width, int32_t height, bool saturate, uint16_t* pixels);
// Rows y_begin..y_end-1 of it: a large frame converts in parts on several threads.
void convert_rows(const packedcolor* frame, int32_t width, int32_t y_begin, int32_t y_end, bool saturate,
                  uint16_t* pixels);

constexpr int32_t mask_width = 320, mask_height = 200;

// Where the 320 x 200 mask lies on a picture of another size: it covers the
// central 16:10 region, nearest neighbour. Pixel (x, y) takes mask column
// 160 + floor((2x + 1 - width) * 100 / height) and row
// floor((2y + 1) * 100 / height); a column or row outside the mask is -1
// (blanked while the mask is on). For 320 x 200 column x and row y.
struct mask_layout {
    int32_t width = 0, height = 0;
    std::vector<int32_t> column, row;  // per picture column and row
};
void mask_layout_setup(mask_layout& l, int32_t width, int32_t height);

// Frame loop, after the conversion while the script shows the mask: every
// pixel whose mask byte is not 0xFF, or that lies outside the mask, goes black.
void apply_mask(const uint8_t* mask, const mask_layout& layout, uint16_t* pixels);
// Rows y_begin..y_end-1 of it.
void apply_mask_rows(const uint8_t* mask, const mask_layout& layout, int32_t y_begin, int32_t y_end,
                     uint16_t* pixels);

