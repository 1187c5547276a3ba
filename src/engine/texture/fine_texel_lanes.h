#pragma once

// The bilinear fetch of fine_texture.h on four lanes (SSE2) and eight (AVX2,
// x86-64 only), for kernels that hold their coordinates in registers (the
// block fill, the batch fetch). Every lane gives fine_texel's bits: the
// weights multiply and add in _mm_madd_epi16, whose 16-bit inputs (texels
// 0..255, weights 1..256, the row values 0..4080) and 32-bit sums are exact.

#include <cstring>
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/texture/fine_texture.h"

namespace fine_lanes {

// The last steps of a fetch from each lane's four texels (a word of `quad`)
// and its fractions: the rows' blends, then the blend of the rows.
// The two texels of a pair (a, then b) as 16-bit halves of a word: a | b << 16.
inline int32_t pair_at(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return int32_t((w & 0xFFu) | (uint32_t(w & 0xFF00u) << 8));
}

// The last steps of a fetch from each lane's pairs of texels (top and low
// rows, a | b << 16) and its fractions: the rows' blends, then theirs.
inline __m128i blend4(__m128i top, __m128i low, __m128i fx, __m128i fy) {
    const __m128i full = _mm_set1_epi32(256);
    const __m128i wx = _mm_or_si128(_mm_sub_epi32(full, fx), _mm_slli_epi32(fx, 16));
    const __m128i wy = _mm_or_si128(_mm_sub_epi32(full, fy), _mm_slli_epi32(fy, 16));
    const __m128i eight = _mm_set1_epi32(8);
    const __m128i h0 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(top, wx), eight), 4);
    const __m128i h1 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(low, wx), eight), 4);
    const __m128i rows = _mm_or_si128(h0, _mm_slli_epi32(h1, 16));
    return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(rows, wy), _mm_set1_epi32(128)), 8);
}

inline __m128i fine_texel4(fine_level t, __m128i u, __m128i v) {
    const __m128i offset = _mm_set1_epi32(1 << 21);
    const __m128i pu = _mm_sub_epi32(u, offset), pv = _mm_sub_epi32(v, offset);
    const int size_bits = 10 - int(t.shift), stride = (1 << size_bits) + 1;
    const __m128i mask = _mm_set1_epi32((1 << size_bits) - 1), byte = _mm_set1_epi32(255);
    const __m128i at = _mm_cvtsi32_si128(20 + int(t.shift)), below = _mm_cvtsi32_si128(12 + int(t.shift));
    const __m128i x0 = _mm_and_si128(_mm_srl_epi32(pu, at), mask), fx = _mm_and_si128(_mm_srl_epi32(pu, below), byte);
    const __m128i y0 = _mm_and_si128(_mm_srl_epi32(pv, at), mask), fy = _mm_and_si128(_mm_srl_epi32(pv, below), byte);
    // y0 * stride + x0, stride = 2^size_bits + 1
    const __m128i first = _mm_add_epi32(_mm_add_epi32(_mm_sll_epi32(y0, _mm_cvtsi32_si128(size_bits)), y0), x0);
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), first);
    const uint8_t* b = t.texels;
    const __m128i top = _mm_setr_epi32(pair_at(b + i[0]), pair_at(b + i[1]), pair_at(b + i[2]), pair_at(b + i[3]));
    const __m128i low = _mm_setr_epi32(pair_at(b + i[0] + stride), pair_at(b + i[1] + stride),
                                       pair_at(b + i[2] + stride), pair_at(b + i[3] + stride));
    return blend4(top, low, fx, fy);
}

#if defined(__x86_64__)
#define FINE_AVX2 __attribute__((target("avx2"), always_inline)) inline
// blend4 on eight lanes.
FINE_AVX2 __m256i blend8(__m256i top, __m256i low, __m256i fx, __m256i fy) {
    const __m256i full = _mm256_set1_epi32(256);
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
    const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(full, fy), _mm256_slli_epi32(fy, 16));
    const __m256i eight = _mm256_set1_epi32(8);
    const __m256i h0 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(top, wx), eight), 4);
    const __m256i h1 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(low, wx), eight), 4);
    const __m256i rows = _mm256_or_si256(h0, _mm256_slli_epi32(h1, 16));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(rows, wy), _mm256_set1_epi32(128)), 8);
}

FINE_AVX2 __m256i fine_texel8(fine_level t, __m256i u, __m256i v) {
    const __m256i offset = _mm256_set1_epi32(1 << 21);
    const __m256i pu = _mm256_sub_epi32(u, offset), pv = _mm256_sub_epi32(v, offset);
    const int size_bits = 10 - int(t.shift), stride = (1 << size_bits) + 1;
    const __m256i mask = _mm256_set1_epi32((1 << size_bits) - 1), byte = _mm256_set1_epi32(255);
    const __m128i at = _mm_cvtsi32_si128(20 + int(t.shift)), below = _mm_cvtsi32_si128(12 + int(t.shift));
    const __m256i x0 = _mm256_and_si256(_mm256_srl_epi32(pu, at), mask);
    const __m256i fx = _mm256_and_si256(_mm256_srl_epi32(pu, below), byte);
    const __m256i y0 = _mm256_and_si256(_mm256_srl_epi32(pv, at), mask);
    const __m256i fy = _mm256_and_si256(_mm256_srl_epi32(pv, below), byte);
    const __m256i first =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_sll_epi32(y0, _mm_cvtsi32_si128(size_bits)), y0), x0);
    // The pairs by plain loads: a gather is no faster on many processors.
    alignas(32) int32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), first);
    const uint8_t* b = t.texels;
    const __m256i top = _mm256_setr_epi32(pair_at(b + i[0]), pair_at(b + i[1]), pair_at(b + i[2]), pair_at(b + i[3]),
                                          pair_at(b + i[4]), pair_at(b + i[5]), pair_at(b + i[6]), pair_at(b + i[7]));
    const __m256i low = _mm256_setr_epi32(pair_at(b + i[0] + stride), pair_at(b + i[1] + stride),
                                          pair_at(b + i[2] + stride), pair_at(b + i[3] + stride),
                                          pair_at(b + i[4] + stride), pair_at(b + i[5] + stride),
                                          pair_at(b + i[6] + stride), pair_at(b + i[7] + stride));
    return blend8(top, low, fx, fy);
}

// The same with a level per lane (0 .. fine_levels - 1) of one texture, for
// kernels whose lanes are different blocks.
FINE_AVX2 __m256i fine_texel8_levels(const fine_texture& t, __m256i level, __m256i u, __m256i v) {
    const __m256i offset = _mm256_set1_epi32(1 << 21);
    const __m256i pu = _mm256_sub_epi32(u, offset), pv = _mm256_sub_epi32(v, offset);
    const __m256i one = _mm256_set1_epi32(1), byte = _mm256_set1_epi32(255);
    const __m256i size_bits = _mm256_sub_epi32(_mm256_set1_epi32(10), level);
    const __m256i mask = _mm256_sub_epi32(_mm256_sllv_epi32(one, size_bits), one);
    const __m256i at = _mm256_add_epi32(level, _mm256_set1_epi32(20));
    const __m256i below = _mm256_add_epi32(level, _mm256_set1_epi32(12));
    const __m256i x0 = _mm256_and_si256(_mm256_srlv_epi32(pu, at), mask);
    const __m256i fx = _mm256_and_si256(_mm256_srlv_epi32(pu, below), byte);
    const __m256i y0 = _mm256_and_si256(_mm256_srlv_epi32(pv, at), mask);
    const __m256i fy = _mm256_and_si256(_mm256_srlv_epi32(pv, below), byte);
    // Each lane's level from the start of level 0, then y0 * stride + x0.
    static_assert(fine_levels == 3, "one start per level below");
    const __m256i starts = _mm256_setr_epi32(0, int(t.level1 - t.level0), int(t.level2 - t.level0), 0, 0, 0, 0, 0);
    const __m256i first = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_permutevar8x32_epi32(starts, level), _mm256_sllv_epi32(y0, size_bits)),
        _mm256_add_epi32(y0, x0));
    const __m256i second = _mm256_add_epi32(first, _mm256_add_epi32(mask, _mm256_set1_epi32(2)));
    alignas(32) int32_t i[8], j[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), first);
    _mm256_store_si256(reinterpret_cast<__m256i*>(j), second);
    const uint8_t* b = t.level0;
    const __m256i top = _mm256_setr_epi32(pair_at(b + i[0]), pair_at(b + i[1]), pair_at(b + i[2]), pair_at(b + i[3]),
                                          pair_at(b + i[4]), pair_at(b + i[5]), pair_at(b + i[6]), pair_at(b + i[7]));
    const __m256i low = _mm256_setr_epi32(pair_at(b + j[0]), pair_at(b + j[1]), pair_at(b + j[2]), pair_at(b + j[3]),
                                          pair_at(b + j[4]), pair_at(b + j[5]), pair_at(b + j[6]), pair_at(b + j[7]));
    return blend8(top, low, fx, fy);
}
#undef FINE_AVX2
#endif

}  // namespace fine_lanes
