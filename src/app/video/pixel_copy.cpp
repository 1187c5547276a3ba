#include "app/video/pixel_copy.h"

#include <cstring>

uint32_t rgb565_to_xrgb(uint16_t v) {
    uint32_t r = (v >> 11) & 31u, g = (v >> 5) & 63u, b = v & 31u;
    return (r << 19) | (g << 10) | (b << 3);
}

void build_lut16to32(uint32_t* lut) {
    for (uint32_t i = 0; i < 65536; ++i) lut[i] = rgb565_to_xrgb(static_cast<uint16_t>(i));
}

static int32_t whole_pixel_pitch(int32_t pitch, int32_t pixel_bytes) { return pitch / pixel_bytes * pixel_bytes; }

void copy_rows16(const uint16_t* src, int32_t width, int32_t height, uint8_t* dst, int32_t pitch) {
    pitch = whole_pixel_pitch(pitch, 2);
    for (int32_t y = 0; y < height; ++y, src += width, dst += pitch)
        std::memcpy(dst, src, static_cast<size_t>(width) * 2);
}

void copy_rows32(const uint32_t* src, int32_t width, int32_t height, uint8_t* dst, int32_t pitch) {
    pitch = whole_pixel_pitch(pitch, 4);
    for (int32_t y = 0; y < height; ++y, src += width, dst += pitch)
        std::memcpy(dst, src, static_cast<size_t>(width) * 4);
}

void convert16to32(const uint16_t* src, int32_t width, int32_t height, const uint32_t* lut, uint8_t* dst,
                   int32_t pitch) {
    pitch = whole_pixel_pitch(pitch, 4);
    for (int32_t y = 0; y < height; ++y, dst += pitch) {
        uint8_t* out = dst;
        for (int32_t x = 0; x < width; ++x, out += 4) std::memcpy(out, &lut[*src++], 4);
    }
}

static uint32_t xrgb_to_rgb565(uint32_t p) {
    uint32_t r = (p >> 16) & 0xFFu, g = (p >> 8) & 0xFFu, b = p & 0xFFu;
    return ((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | (b >> 3);
}

void convert32to16(const uint32_t* src, int32_t width, int32_t height, uint8_t* dst, int32_t pitch) {
    pitch = whole_pixel_pitch(pitch, 2);
    for (int32_t y = 0; y < height; ++y, dst += pitch) {
        uint8_t* out = dst;
        for (int32_t i = 0; i < width / 2; ++i, src += 2, out += 4) {
            uint32_t pair = xrgb_to_rgb565(src[0]) | (xrgb_to_rgb565(src[1]) << 16);
            std::memcpy(out, &pair, 4);  // a 16-bit pitch need not keep 32-bit alignment
        }
        if (width & 1) {
            uint16_t last = static_cast<uint16_t>(xrgb_to_rgb565(*src++));
            std::memcpy(out, &last, 2);
        }
    }
}
