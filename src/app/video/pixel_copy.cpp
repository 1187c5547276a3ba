/*
 * Copies gapless rows of pixels into a destination with its own pitch, as they are or converted
 * between RGB565 and 32-bit XRGB. Each routine first rounds the pitch down to whole pixels, then
 * steps the destination by it while the source simply runs on from row to row.
 */
#include "app/video/pixel_copy.h"

#include <emmintrin.h>

#include <cstring>

uint32_t rgb565_to_xrgb(uint16_t v) {
    uint32_t r = (v >> 11) & 31u, g = (v >> 5) & 63u, b = v & 31u;
    // White, 0xFFFF, becomes 0x00F8FCF8: the low bits are not filled, so full white is slightly
    // below 0xFFFFFF.
    return (r << 19) | (g << 10) | (b << 3);
}

void build_lut16to32(uint32_t* lut) {
    for (uint32_t i = 0; i < 65536; ++i) lut[i] = rgb565_to_xrgb(static_cast<uint16_t>(i));
}

// A pitch of 1283 bytes becomes 1280 for 4-byte pixels and 1282 for 2-byte ones.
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

// rgb565_to_xrgb of eight pixels: red, green and blue each shifted to the top
// of its byte.
static inline void expand8(const uint16_t* src, uint8_t* out) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i zero = _mm_setzero_si128();
    auto expand = [](__m128i w) {
        // Red sits in bits 11 to 15 and moves up by 8 to bits 19 to 23, the same place
        // rgb565_to_xrgb puts it.
        const __m128i r = _mm_slli_epi32(_mm_and_si128(w, _mm_set1_epi32(0xF800)), 8);
        const __m128i g = _mm_slli_epi32(_mm_and_si128(w, _mm_set1_epi32(0x07E0)), 5);
        const __m128i b = _mm_slli_epi32(_mm_and_si128(w, _mm_set1_epi32(0x001F)), 3);
        return _mm_or_si128(_mm_or_si128(r, g), b);
    };
    // Interleaving with zero widens four pixels to 32-bit lanes; the unaligned store is needed
    // because a row may start at any address.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), expand(_mm_unpacklo_epi16(v, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), expand(_mm_unpackhi_epi16(v, zero)));
}

void convert16to32(const uint16_t* src, int32_t width, int32_t height, const uint32_t* lut, uint8_t* dst,
                   int32_t pitch) {
    pitch = whole_pixel_pitch(pitch, 4);
    for (int32_t y = 0; y < height; ++y, dst += pitch) {
        uint8_t* out = dst;
        int32_t x = 0;
        // A width of 21 takes two rounds of eight here and five look-ups below. Both must give
        // identical words, or the right edge would change colour.
        for (; x + 8 <= width; x += 8, src += 8, out += 32) expand8(src, out);
        for (; x < width; ++x, out += 4) std::memcpy(out, &lut[*src++], 4);
    }
}

static uint32_t xrgb_to_rgb565(uint32_t p) {
    uint32_t r = (p >> 16) & 0xFFu, g = (p >> 8) & 0xFFu, b = p & 0xFFu;
    // Low bits are cut off, not rounded, so a colour made by rgb565_to_xrgb converts back exactly.
    return ((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | (b >> 3);
}

void convert32to16(const uint32_t* src, int32_t width, int32_t height, uint8_t* dst, int32_t pitch) {
    pitch = whole_pixel_pitch(pitch, 2);
    for (int32_t y = 0; y < height; ++y, dst += pitch) {
        uint8_t* out = dst;
        for (int32_t i = 0; i < width / 2; ++i, src += 2, out += 4) {
            // In little-endian memory the low half comes first, which makes src[0] the left pixel.
            uint32_t pair = xrgb_to_rgb565(src[0]) | (xrgb_to_rgb565(src[1]) << 16);
            std::memcpy(out, &pair, 4);  // a 16-bit pitch need not keep 32-bit alignment
        }
        if (width & 1) {
            uint16_t last = static_cast<uint16_t>(xrgb_to_rgb565(*src++));
            std::memcpy(out, &last, 2);
        }
    }
}
