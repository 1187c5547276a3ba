/*
 * Converts packed colour words to RGB565 pixels and blacks out what a mask covers. convert_rows
 * takes AVX2 where the processor has it and SSE2 otherwise, finishing a row in smaller steps.
 * mask_layout_setup works out which mask column and row a pixel falls on, and must run before the
 * mask is applied. Row numbers count from the top of the whole picture, so separate bands write
 * separate pixels.
 */
#include "engine/picture/display_conversion.h"

#include <immintrin.h>

#include "engine/support/cpu_features.h"

namespace {

// Four words at a time in SSE2, as packed_to_rgb565 (and color_saturate) do
// them one at a time.
template <bool saturate>
void convert_row(const packedcolor* row, int32_t width, uint16_t* out) {
    const __m128i bit7 = _mm_set1_epi32(0x20040080), mask7 = _mm_set1_epi32(static_cast<int32_t>(color_mask7));
    const __m128i fields = _mm_set1_epi32(0x07E0F81F);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        if (saturate) {
            // Bits 7, 18 and 29 mark a field that has run over 127. Subtracting the flag shifted
            // down by 7 fills the field below it: 0x80 - 0x01 = 0x7F, so a low field of 0x85 ends
            // as 0x7F.
            const __m128i s = _mm_and_si128(c, bit7);
            c = _mm_and_si128(_mm_or_si128(c, _mm_sub_epi32(s, _mm_srli_epi32(s, 7))), mask7);
        }
        // Keeps the top 5, 5 and 6 bits of the fields, at bits 0, 11 and 21. Adding the word
        // shifted down by 16 brings the 6-bit field to bit 5, into the gap between the others, so
        // nothing carries in the low 16 bits.
        const __m128i v = _mm_and_si128(_mm_srli_epi32(c, 2), fields);
        __m128i p = _mm_add_epi32(v, _mm_srli_epi32(v, 16));
        // The pack saturates signed values: 0xF800 as 63488 would clamp to 0x7FFF, but as -2048 it
        // keeps its bits.
        p = _mm_srai_epi32(_mm_slli_epi32(p, 16), 16);  // the low 16 bits, sign-extended for the pack
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packs_epi32(p, p));
    }
    for (; x < width; ++x) out[x] = packed_to_rgb565(saturate ? color_saturate(row[x]) : row[x]);
}

// floor(a / b) for b > 0, rounding toward minus infinity.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

#if defined(__x86_64__)
// Eight words at a time with AVX2 (x86-64 only), the same operations.
template <bool saturate>
__attribute__((target("avx2"))) void convert_row_avx2(const packedcolor* row, int32_t width, uint16_t* out) {
    const __m256i bit7 = _mm256_set1_epi32(0x20040080), mask7 = _mm256_set1_epi32(static_cast<int32_t>(color_mask7));
    const __m256i fields = _mm256_set1_epi32(0x07E0F81F);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        if (saturate) {
            const __m256i s = _mm256_and_si256(c, bit7);
            c = _mm256_and_si256(_mm256_or_si256(c, _mm256_sub_epi32(s, _mm256_srli_epi32(s, 7))), mask7);
        }
        const __m256i v = _mm256_and_si256(_mm256_srli_epi32(c, 2), fields);
        __m256i p = _mm256_add_epi32(v, _mm256_srli_epi32(v, 16));
        p = _mm256_srai_epi32(_mm256_slli_epi32(p, 16), 16);
        const __m256i packed = _mm256_packs_epi32(p, p);  // per 128-bit half
        // Pixels 0 to 3 are in the low half and 4 to 7 in the high half, so each half is stored by
        // itself.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x + 4), _mm256_extracti128_si256(packed, 1));
    }
    if (x < width) convert_row<saturate>(row + x, width - x, out + x);
}

#endif

}  // namespace

void convert_frame(const packedcolor* frame, int32_t width, int32_t height, bool saturate, uint16_t* pixels) {
    convert_rows(frame, width, 0, height, saturate, pixels);
}

void convert_rows(const packedcolor* frame, int32_t width, int32_t y_begin, int32_t y_end, bool saturate,
                  uint16_t* pixels) {
    // A frame row holds one word more than the picture is wide; the output rows are packed without
    // it.
    const int32_t stride = width + 1;
    for (int32_t y = y_begin; y < y_end; ++y) {
        const packedcolor* row = frame + static_cast<int64_t>(y) * stride;
        uint16_t* out = pixels + static_cast<int64_t>(y) * width;
#if defined(__x86_64__)
        if (cpu_has_avx2()) {
            saturate ? convert_row_avx2<true>(row, width, out) : convert_row_avx2<false>(row, width, out);
            continue;
        }
#endif
        saturate ? convert_row<true>(row, width, out) : convert_row<false>(row, width, out);
    }
}

void mask_layout_setup(mask_layout& l, int32_t width, int32_t height) {
    if (l.width == width && l.height == height) return;
    l.width = width;
    l.height = height;
    l.column.resize(width);
    l.row.resize(height);
    for (int32_t x = 0; x < width; ++x) {
        // The pixel's centre, measured from the picture's middle and scaled by the height alone,
        // so that the mask keeps its shape. At 320 x 200, x = 0 gives 160 + floor(-159.5) = 0,
        // where rounding toward zero would give 1. At 640 x 200 it gives -160, which is outside
        // the mask and becomes -1.
        const int64_t c = 160 + floor_div((2 * int64_t(x) + 1 - width) * 100, height);
        l.column[x] = c >= 0 && c < mask_width ? static_cast<int32_t>(c) : -1;
    }
    for (int32_t y = 0; y < height; ++y) {
        // The same scale from the top edge: at height 400, y = 399 gives floor(199.75) = 199.
        const int64_t m = floor_div((2 * int64_t(y) + 1) * 100, height);
        l.row[y] = m >= 0 && m < mask_height ? static_cast<int32_t>(m) : -1;
    }
}

void apply_mask(const uint8_t* mask, const mask_layout& l, uint16_t* pixels) {
    apply_mask_rows(mask, l, 0, l.height, pixels);
}

void apply_mask_rows(const uint8_t* mask, const mask_layout& l, int32_t y_begin, int32_t y_end, uint16_t* pixels) {
    for (int32_t y = y_begin; y < y_end; ++y) {
        uint16_t* out = pixels + static_cast<int64_t>(y) * l.width;
        const int32_t m = l.row[y];
        if (m < 0) {
            for (int32_t x = 0; x < l.width; ++x) out[x] = 0;
            continue;
        }
        const uint8_t* mask_row = mask + m * mask_width;
        for (int32_t x = 0; x < l.width; ++x) {
            const int32_t c = l.column[x];
            // Only a mask value of 0xFF lets the pixel stand; other values and columns outside the
            // mask turn it black.
            if (c < 0 || mask_row[c] != 0xFF) out[x] = 0;
        }
    }
}
