#pragma once
// The high look's picture: the packed frame at eight bits per channel
// (XRGB8888: blue bits 0-7, green 8-15, red 16-23, the top byte 0), the logo
// mask with its edge anti-aliased at the picture's size, and the down-filter
// of a supersampled frame. The frame loop converts every frame of the high
// look with these (the designed look keeps RGB565, display_conversion.h);
// the pictures then go to the screen, the dumps and the captures.
#include <cstdint>
#include <vector>

#include "engine/types/packedcolor.h"

// A 7-bit channel at eight bits: c << 1 | c >> 6, so 0 stays 0 and 127 is 255
// (full white); every one of the 128 levels keeps its own value.
constexpr uint32_t channel8(uint32_t c7) { return (c7 << 1) | (c7 >> 6); }

// XRGB8888 of a packed colour whose channels are 0..127 (higher channel bits
// dropped, as in the RGB565 conversion).
constexpr uint32_t packed_to_xrgb(packedcolor c) {
    return channel8(c & 127u) | (channel8((c >> 22) & 127u) << 8) | (channel8((c >> 11) & 127u) << 16);
}

// Rows y_begin..y_end-1 of a frame (row stride width + 1) into the width-wide
// picture, through color_saturate first with `saturate` (a frame without
// glow leaves that to here). Eight, four or one word at a time: the same words.
void convert_rows_xrgb(const packedcolor* frame, int32_t width, int32_t y_begin, int32_t y_end, bool saturate,
                       uint32_t* pixels);

// The 320 x 200 mask laid over a picture of another size as the designed look
// lays it (the central 16:10 region, blank beside it), its edge drawn anew at
// the picture's size: per pixel how much of it shows, 0..255.
//
// The mask's pixels (0xFF shows, anything else blanks) are blurred by a
// Gaussian of 2.5 mask pixels; the blurred field f and its derivatives are
// read bilinearly at each picture pixel's centre, which lies at the distance
// (f - 0.5) / |grad f| inside the edge, less sigma^2 / 2 times the curvature
// of f's level line (undoing the blur's pull on curved edges), and shows that
// distance plus half a picture pixel, clamped: the edge is a smooth curve,
// one picture pixel wide, where the designed look steps by whole mask pixels.
struct mask_coverage {
    const uint8_t* mask = nullptr;  // the mask it was drawn from
    int32_t width = 0, height = 0;
    std::vector<uint8_t> cover;  // width * height, row-major
    bool any_partial = false;
};
// Before a frame that shows the mask: nothing is done while the mask and the
// size stay the same.
void mask_coverage_setup(mask_coverage& m, const uint8_t* mask, int32_t width, int32_t height);

// Rows y_begin..y_end-1 of the picture under the mask: a pixel's channels
// times its cover / 255, rounded.
void apply_mask_coverage_rows(const mask_coverage& m, int32_t y_begin, int32_t y_end, uint32_t* pixels);

// A supersampled frame (factor k, so (k width) x (k height) pixels, row stride
// k width + 1) down to rows y_begin..y_end-1 of the width-wide picture: every
// channel the mean of its k x k block of 7-bit channels (saturated first with
// `saturate`), at eight bits: round(sum * 255 / (127 k k)). Plain averaging, in
// the renderer's own units, as its half-pixel edges and its glow average.
void downsample_rows_xrgb(const packedcolor* frame, int32_t k, int32_t width, int32_t y_begin, int32_t y_end,
                          bool saturate, uint32_t* pixels);

// The picture (XRGB8888) as 8-bit RGB bytes for a PNG or a video: count pixels.
void xrgb_to_rgb8(const uint32_t* pixels, int64_t count, uint8_t* rgb);
