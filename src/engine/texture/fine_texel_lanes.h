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

// The two texels of a pair (a, then b), as 16-bit halves of a word: a | b << 16.
inline uint32_t pair_at(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return (w & 0xFFu) | (uint32_t(w & 0xFF00u) << 8);
}

inline __m128i fine_texel4(const fine_texture& t, __m128i u, __m128i v) {
    const __m128i offset = _mm_set1_epi32(1 << 21);
    const __m128i pu = _mm_sub_epi32(u, offset), pv = _mm_sub_epi32(v, offset);
    const __m128i ten = _mm_set1_epi32(1023), byte = _mm_set1_epi32(255);
    const __m128i x0 = _mm_and_si128(_mm_srli_epi32(pu, 20), ten), fx = _mm_and_si128(_mm_srli_epi32(pu, 12), byte);
    const __m128i y0 = _mm_and_si128(_mm_srli_epi32(pv, 20), ten), fy = _mm_and_si128(_mm_srli_epi32(pv, 12), byte);
    // y0 * 1025 + x0
    const __m128i at = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(y0, 10), y0), x0);
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), at);
    const uint8_t* b = t.texel;
    const int s = fine_texture_stride;
    const __m128i top = _mm_setr_epi32(int32_t(pair_at(b + i[0])), int32_t(pair_at(b + i[1])),
                                       int32_t(pair_at(b + i[2])), int32_t(pair_at(b + i[3])));
    const __m128i low = _mm_setr_epi32(int32_t(pair_at(b + i[0] + s)), int32_t(pair_at(b + i[1] + s)),
                                       int32_t(pair_at(b + i[2] + s)), int32_t(pair_at(b + i[3] + s)));
    const __m128i full = _mm_set1_epi32(256);
    const __m128i wx = _mm_or_si128(_mm_sub_epi32(full, fx), _mm_slli_epi32(fx, 16));
    const __m128i wy = _mm_or_si128(_mm_sub_epi32(full, fy), _mm_slli_epi32(fy, 16));
    const __m128i eight = _mm_set1_epi32(8);
    const __m128i h0 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(top, wx), eight), 4);
    const __m128i h1 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(low, wx), eight), 4);
    const __m128i rows = _mm_or_si128(h0, _mm_slli_epi32(h1, 16));
    return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(rows, wy), _mm_set1_epi32(128)), 8);
}

#if defined(__x86_64__)
#define FINE_AVX2 __attribute__((target("avx2"), always_inline)) inline
// The four bytes at each lane's index: its pair in the low half.
FINE_AVX2 __m256i pairs8(const uint8_t* base, __m256i at) {
    const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), at, 1);
    return _mm256_or_si256(_mm256_and_si256(w, _mm256_set1_epi32(0xFF)),
                           _mm256_slli_epi32(_mm256_and_si256(w, _mm256_set1_epi32(0xFF00)), 8));
}

FINE_AVX2 __m256i fine_texel8(const fine_texture& t, __m256i u, __m256i v) {
    const __m256i offset = _mm256_set1_epi32(1 << 21);
    const __m256i pu = _mm256_sub_epi32(u, offset), pv = _mm256_sub_epi32(v, offset);
    const __m256i ten = _mm256_set1_epi32(1023), byte = _mm256_set1_epi32(255);
    const __m256i x0 = _mm256_and_si256(_mm256_srli_epi32(pu, 20), ten);
    const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(pu, 12), byte);
    const __m256i y0 = _mm256_and_si256(_mm256_srli_epi32(pv, 20), ten);
    const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(pv, 12), byte);
    const __m256i at = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(y0, 10), y0), x0);
    const __m256i top = pairs8(t.texel, at);
    const __m256i low = pairs8(t.texel, _mm256_add_epi32(at, _mm256_set1_epi32(fine_texture_stride)));
    const __m256i full = _mm256_set1_epi32(256);
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
    const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(full, fy), _mm256_slli_epi32(fy, 16));
    const __m256i eight = _mm256_set1_epi32(8);
    const __m256i h0 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(top, wx), eight), 4);
    const __m256i h1 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(low, wx), eight), 4);
    const __m256i rows = _mm256_or_si256(h0, _mm256_slli_epi32(h1, 16));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(rows, wy), _mm256_set1_epi32(128)), 8);
}
#undef FINE_AVX2
#endif

}  // namespace fine_lanes
