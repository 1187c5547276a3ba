/*
 * Turns the packed frame into 16-bit pixels and blackens those that the logo mask does not let
 * through. Conversion comes first and writes every pixel of the picture; masking then works on the
 * result in place. Column and row tables map picture pixels to mask bytes, so one mask serves
 * other picture sizes.
 */
#include "app/display_conversion.h"

namespace {

// floor(a / b) for b > 0, rounding toward minus infinity.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void convert_frame(const packedcolor* frame, int32_t width, int32_t height, bool saturate, uint16_t* pixels) {
    // A frame row has one word more than a picture row, so source and target advance by different
    // strides.
    const int32_t stride = width + 1;
    for (int32_t y = 0; y < height; ++y) {
        const packedcolor* row = frame + static_cast<int64_t>(y) * stride;
        uint16_t* out = pixels + static_cast<int64_t>(y) * width;
        if (saturate) {
            for (int32_t x = 0; x < width; ++x) out[x] = packed_to_rgb565(color_saturate(row[x]));
        } else {
            for (int32_t x = 0; x < width; ++x) out[x] = packed_to_rgb565(row[x]);
        }
    }
}

void convert_frame(const packedcolor* frame, uint16_t* pixels) {
    convert_frame(frame, mask_width, mask_height, false, pixels);
}

void mask_layout_setup(mask_layout& l, int32_t width, int32_t height) {
    // The tables depend on the size alone, so repeated calls for one size cost nothing.
    if (l.width == width && l.height == height) return;
    l.width = width;
    l.height = height;
    l.column.resize(width);
    l.row.resize(height);
    for (int32_t x = 0; x < width; ++x) {
        // Both axes scale by the height, which keeps the mask's proportions and centres it. At 320
        // x 200, x = 0 gives 160 - 160 = 0; at 640 x 360 it gives 160 - 178 = -18, outside the
        // mask, so -1.
        const int64_t c = 160 + floor_div((2 * int64_t(x) + 1 - width) * 100, height);
        l.column[x] = c >= 0 && c < mask_width ? static_cast<int32_t>(c) : -1;
    }
    for (int32_t y = 0; y < height; ++y) {
        const int64_t m = floor_div((2 * int64_t(y) + 1) * 100, height);
        l.row[y] = m >= 0 && m < mask_height ? static_cast<int32_t>(m) : -1;
    }
}

void apply_mask(const uint8_t* mask, const mask_layout& l, uint16_t* pixels) {
    for (int32_t y = 0; y < l.height; ++y) {
        uint16_t* out = pixels + static_cast<int64_t>(y) * l.width;
        const int32_t m = l.row[y];
        if (m < 0) {
            for (int32_t x = 0; x < l.width; ++x) out[x] = 0;
            continue;
        }
        const uint8_t* mask_row = mask + m * mask_width;
        for (int32_t x = 0; x < l.width; ++x) {
            const int32_t c = l.column[x];
            if (c < 0 || mask_row[c] != 0xFF) out[x] = 0;
        }
    }
}

void apply_mask(const uint8_t* mask, uint16_t* pixels) {
    static mask_layout layout;
    mask_layout_setup(layout, mask_width, mask_height);
    apply_mask(mask, layout, pixels);
}
