// Zoom glow and saturation, in place.
#include "engine/sampler/final_filter.h"

#include <immintrin.h>

#include "engine/support/cpu_features.h"
#include "engine/types/packedcolor.h"

namespace {

inline __m128i saturate4(__m128i c) {
    const __m128i s = _mm_and_si128(c, _mm_set1_epi32(0x20040080));
    return _mm_and_si128(_mm_or_si128(c, _mm_sub_epi32(s, _mm_srli_epi32(s, 7))),
                         _mm_set1_epi32(static_cast<int32_t>(color_mask7)));
}

// Four column pairs (eight destination columns from j on) of a row pair whose
// source rows are not its own: every read comes before any write as in the
// one-pair form, because no destination word is a source word.
inline void glow_eight(packedcolor* dst, const packedcolor* src, int32_t gw, int32_t j, int32_t q, __m128i m,
                       int t_shift, int s_shift) {
    auto load = [](const packedcolor* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i a = load(src + q), ar = load(src + q + 1);
    const __m128i ab = load(src + gw + q), ad = load(src + gw + q + 1);
    const __m128i tt = _mm_cvtsi32_si128(t_shift), ts = _mm_cvtsi32_si128(s_shift);
    const __m128i even0 = _mm_and_si128(_mm_srl_epi32(a, tt), m);                     // (j, r)
    const __m128i odd0 = _mm_and_si128(_mm_srl_epi32(_mm_add_epi32(a, ar), ts), m);   // (j + 1, r)
    const __m128i even1 = _mm_and_si128(_mm_srl_epi32(_mm_add_epi32(a, ab), ts), m);  // (j, r + 1)
    const __m128i odd1 = _mm_and_si128(_mm_srl_epi32(_mm_add_epi32(a, ad), ts), m);   // (j + 1, r + 1)
    packedcolor* row0 = dst + j;
    packedcolor* row1 = dst + gw + j;
    auto store = [](packedcolor* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    store(row0, saturate4(_mm_add_epi32(load(row0), _mm_unpacklo_epi32(even0, odd0))));
    store(row0 + 4, saturate4(_mm_add_epi32(load(row0 + 4), _mm_unpackhi_epi32(even0, odd0))));
    store(row1, saturate4(_mm_add_epi32(load(row1), _mm_unpacklo_epi32(even1, odd1))));
    store(row1 + 4, saturate4(_mm_add_epi32(load(row1 + 4), _mm_unpackhi_epi32(even1, odd1))));
}

// The AVX2 forms: x86-64 only (the processor is asked at run time).
#if defined(__x86_64__)
#define AVX2 __attribute__((target("avx2"), always_inline)) inline
AVX2 __m256i saturate8(__m256i c) {
    const __m256i s = _mm256_and_si256(c, _mm256_set1_epi32(0x20040080));
    return _mm256_and_si256(_mm256_or_si256(c, _mm256_sub_epi32(s, _mm256_srli_epi32(s, 7))),
                            _mm256_set1_epi32(static_cast<int32_t>(color_mask7)));
}
AVX2 __m256i load8(const packedcolor* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
AVX2 void store8(packedcolor* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// glow_eight for eight column pairs (sixteen destination columns from j on).
AVX2 void glow_sixteen(packedcolor* dst, const packedcolor* src, int32_t gw, int32_t j, int32_t q, __m256i m,
                       int t_shift, int s_shift) {
    const __m256i a = load8(src + q), ar = load8(src + q + 1);
    const __m256i ab = load8(src + gw + q), ad = load8(src + gw + q + 1);
    const __m128i tt = _mm_cvtsi32_si128(t_shift), ts = _mm_cvtsi32_si128(s_shift);
    const __m256i even0 = _mm256_and_si256(_mm256_srl_epi32(a, tt), m);
    const __m256i odd0 = _mm256_and_si256(_mm256_srl_epi32(_mm256_add_epi32(a, ar), ts), m);
    const __m256i even1 = _mm256_and_si256(_mm256_srl_epi32(_mm256_add_epi32(a, ab), ts), m);
    const __m256i odd1 = _mm256_and_si256(_mm256_srl_epi32(_mm256_add_epi32(a, ad), ts), m);
    // Interleaved within each half, then the halves put in column order.
    const __m256i lo0 = _mm256_unpacklo_epi32(even0, odd0), hi0 = _mm256_unpackhi_epi32(even0, odd0);
    const __m256i lo1 = _mm256_unpacklo_epi32(even1, odd1), hi1 = _mm256_unpackhi_epi32(even1, odd1);
    packedcolor* row0 = dst + j;
    packedcolor* row1 = dst + gw + j;
    store8(row0, saturate8(_mm256_add_epi32(load8(row0), _mm256_permute2x128_si256(lo0, hi0, 0x20))));
    store8(row0 + 8, saturate8(_mm256_add_epi32(load8(row0 + 8), _mm256_permute2x128_si256(lo0, hi0, 0x31))));
    store8(row1, saturate8(_mm256_add_epi32(load8(row1), _mm256_permute2x128_si256(lo1, hi1, 0x20))));
    store8(row1 + 8, saturate8(_mm256_add_epi32(load8(row1 + 8), _mm256_permute2x128_si256(lo1, hi1, 0x31))));
}
#undef AVX2

// The glow's columns from 0 while sixteen fit, eight column pairs at a time;
// returns the first column left.
__attribute__((target("avx2"))) int32_t glow_columns_avx2(packedcolor* dst, const packedcolor* src, int32_t gw,
                                                           int32_t width, int32_t q0, packedcolor m, int t_shift,
                                                           int s_shift) {
    const __m256i mv = _mm256_set1_epi32(static_cast<int32_t>(m));
    int32_t j = 0;
    for (; j + 16 <= width; j += 16) glow_sixteen(dst, src, gw, j, q0 + j / 2, mv, t_shift, s_shift);
    return j;
}

// The saturation of a row's words from 0 while eight fit; returns the first
// column left.
__attribute__((target("avx2"))) int32_t saturate_columns_avx2(packedcolor* row, int32_t width) {
    int32_t j = 0;
    for (; j + 8 <= width; j += 8) store8(row + j, saturate8(load8(row + j)));
    return j;
}
#endif

}  // namespace

void final_filter_pairs(const frame_sampler& fs, bool glow, int32_t k_begin, int32_t k_end) {
    const uint32_t t_shift = glow ? 1 : 0;   // the pixel term: half the source
    const uint32_t s_shift = glow ? 2 : 0;   // the pair terms: half their mean
    const packedcolor m = glow ? color_mask7 : 0u;

    packedcolor* frame = fs.frame;
    const int32_t gw = fs.grid.grid_w;
    const int32_t width = fs.grid.width;
    const int32_t h = fs.grid.grid_h >> 1;
    const int32_t q0 = fs.grid.grid_w >> 2;
#if defined(__x86_64__)
    const bool wide = fs.wide && cpu_has_avx2();
#else
    [[maybe_unused]] const bool wide = false;
#endif

    for (int32_t k = k_begin; k < k_end; ++k) {
        const int32_t r = (k % 2 == 0) ? h + k : h - k - 1;
        if (!glow) {
            // Nothing is added: the pair's own words saturated, and no other
            // row read (pairs then run side by side).
            for (packedcolor* row = frame + r * gw; row != frame + (r + 2) * gw; row += gw) {
                int32_t j = 0;
#if defined(__x86_64__)
                if (wide) j = saturate_columns_avx2(row, width);
#endif
                for (; j + 4 <= width; j += 4) {
                    __m128i* p = reinterpret_cast<__m128i*>(row + j);
                    _mm_storeu_si128(p, saturate4(_mm_loadu_si128(p)));
                }
                for (; j < width; ++j) row[j] = color_saturate(row[j]);
            }
            continue;
        }
        const int32_t s = (h + r) >> 1;
        packedcolor* src = frame + s * gw;
        packedcolor* dst = frame + r * gw;
        int32_t j = 0;
        // Away from the centre the pair's source rows are not its own rows.
        if (s + 1 < r || s > r + 1) {
#if defined(__x86_64__)
            if (wide) j = glow_columns_avx2(dst, src, gw, width, q0, m, t_shift, s_shift);
#endif
            const __m128i mv = _mm_set1_epi32(static_cast<int32_t>(m));
            for (; j + 8 <= width; j += 8) glow_eight(dst, src, gw, j, q0 + j / 2, mv, t_shift, s_shift);
        }
        for (; j < width; j += 2) {
            const int32_t q = q0 + j / 2;
            // All eight reads before any write: source and destination overlap
            // in the central row pairs.
            const packedcolor a = src[q], ar = src[q + 1];
            const packedcolor ab = src[gw + q], ad = src[gw + q + 1];
            const packedcolor d00 = dst[j], d01 = dst[j + 1];
            const packedcolor d10 = dst[gw + j], d11 = dst[gw + j + 1];
            dst[j] = color_saturate(d00 + ((a >> t_shift) & m));
            dst[j + 1] = color_saturate(d01 + (((a + ar) >> s_shift) & m));
            dst[gw + j] = color_saturate(d10 + (((a + ab) >> s_shift) & m));
            dst[gw + j + 1] = color_saturate(d11 + (((a + ad) >> s_shift) & m));
        }
    }
}

void final_filter(const frame_sampler& fs, bool glow) { final_filter_pairs(fs, glow, 0, fs.grid.grid_h >> 1); }
