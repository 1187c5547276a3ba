#include "app/display_conversion.h"

#include "app/frame_buffer.h"

void convert_frame(const packedcolor* frame, uint16_t* pixels) {
    for (int y = 0; y < frame_height; ++y) {
        const packedcolor* row = frame + y * frame_stride;
        uint16_t* out = pixels + y * frame_width;
        for (int x = 0; x < frame_width; ++x) out[x] = packed_to_rgb565(row[x]);
    }
}

void apply_mask(const uint8_t* mask, uint16_t* pixels) {
    for (int i = 0; i < frame_width * frame_height; ++i)
        if (mask[i] != 0xFF) pixels[i] = 0;
}
