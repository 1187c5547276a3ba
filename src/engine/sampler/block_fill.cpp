// Bilinear fill of a uniform 4 x 8 block: a plain version, and one with AVX2
// chosen at run time that computes eight pixels at once with the same 32-bit
// wrap-around arithmetic, so both write the same words.
#include "engine/sampler/block_fill.h"

#include <immintrin.h>

#include <algorithm>

#include "engine/support/cpu_features.h"
#include "engine/texture/fine_texel_lanes.h"
#include "engine/texture/texture.h"

namespace {

// Texel of a coordinate pair held 64 times larger: bits 22-29 are bits 16-23
// of the 16.16 coordinate.
inline uint32_t texel_at(const texture& t, uint32_t u, uint32_t v) {
    return t.texel[((v >> 22) & 255u) * 256u + ((u >> 22) & 255u)];
}

inline uint32_t channel(uint32_t s, uint32_t light) {
    return ((s * light + 0x18000u) >> 17) & 511u;
}

// The block's working values, all in uint32_t: the wrap-around of 32-bit
// words is intended. Per channel c of the light: c_row, dc_x, dc_y, dc_xy.
struct fill_steps {
    uint32_t u_row, v_row, du_x, dv_x, du_y, dv_y, du_xy, dv_xy;
    uint32_t row[3], dx[3], dy[3], dxy[3];  // light, red green blue
};

fill_steps block_steps(const samplenode& tl, const samplenode& tr, const samplenode& bl, const samplenode& br) {
    auto w = [](int32_t v) { return static_cast<uint32_t>(v); };
    fill_steps f;
    f.u_row = w(tl.texu) << 6;
    f.v_row = w(tl.texv) << 6;
    f.du_x = (w(tr.texu) - w(tl.texu)) << 3;
    f.dv_x = (w(tr.texv) - w(tl.texv)) << 3;
    f.du_y = (w(bl.texu) - w(tl.texu)) << 3;
    f.dv_y = (w(bl.texv) - w(tl.texv)) << 3;
    f.du_xy = w(br.texu) - w(bl.texu) - w(tr.texu) + w(tl.texu);
    f.dv_xy = w(br.texv) - w(bl.texv) - w(tr.texv) + w(tl.texv);
    const int32_t samplenode::*light[3] = {&samplenode::litr, &samplenode::litg, &samplenode::litb};
    for (int c = 0; c < 3; ++c) {
        const int32_t samplenode::*l = light[c];
        f.row[c] = w(tl.*l) << 6;
        f.dx[c] = (w(tr.*l) - w(tl.*l)) << 4;
        f.dy[c] = (w(bl.*l) - w(tl.*l)) << 3;
        f.dxy[c] = (w(br.*l) - w(bl.*l) - w(tr.*l) + w(tl.*l)) << 1;
    }
    return f;
}

// The same from the coarse rows: the block whose top-left corner is coarse
// sample (c, k).
fill_steps row_steps(const coarse_rows& cr, int32_t k, int32_t c) {
    auto w = [](int32_t v) { return static_cast<uint32_t>(v); };
    auto at = [&](coarse_rows::plane p, int32_t dk, int32_t dc) { return w(cr.row(p, k + dk)[c + dc]); };
    fill_steps f;
    f.u_row = at(coarse_rows::texu, 0, 0) << 6;
    f.v_row = at(coarse_rows::texv, 0, 0) << 6;
    f.du_x = (at(coarse_rows::texu, 0, 1) - at(coarse_rows::texu, 0, 0)) << 3;
    f.dv_x = (at(coarse_rows::texv, 0, 1) - at(coarse_rows::texv, 0, 0)) << 3;
    f.du_y = (at(coarse_rows::texu, 1, 0) - at(coarse_rows::texu, 0, 0)) << 3;
    f.dv_y = (at(coarse_rows::texv, 1, 0) - at(coarse_rows::texv, 0, 0)) << 3;
    f.du_xy = at(coarse_rows::texu, 1, 1) - at(coarse_rows::texu, 1, 0) - at(coarse_rows::texu, 0, 1) +
              at(coarse_rows::texu, 0, 0);
    f.dv_xy = at(coarse_rows::texv, 1, 1) - at(coarse_rows::texv, 1, 0) - at(coarse_rows::texv, 0, 1) +
              at(coarse_rows::texv, 0, 0);
    const coarse_rows::plane light[3] = {coarse_rows::litr, coarse_rows::litg, coarse_rows::litb};
    for (int ch = 0; ch < 3; ++ch) {
        const coarse_rows::plane l = light[ch];
        f.row[ch] = at(l, 0, 0) << 6;
        f.dx[ch] = (at(l, 0, 1) - at(l, 0, 0)) << 4;
        f.dy[ch] = (at(l, 1, 0) - at(l, 0, 0)) << 3;
        f.dxy[ch] = (at(l, 1, 1) - at(l, 1, 0) - at(l, 0, 1) + at(l, 0, 0)) << 1;
    }
    return f;
}

void fill_plain(const texture& tex, fill_steps f, packedcolor* row, int32_t gw) {
    uint32_t& r_row = f.row[0], &g_row = f.row[1], &b_row = f.row[2];
    uint32_t& dr_x = f.dx[0], &dg_x = f.dx[1], &db_x = f.dx[2];
    for (int k = 0; k < 8; ++k, row += gw) {
        uint32_t u = f.u_row, v = f.v_row;
        uint32_t r = r_row, g = g_row, b = b_row;
        for (int p = 0; p < 4; ++p) {
            if (p > 0) {
                r += dr_x;
                g += dg_x;
                b += db_x;
            }
            const uint32_t t1 = texel_at(tex, u, v);
            u += f.du_x;
            v += f.dv_x;
            const uint32_t t2 = texel_at(tex, u, v);
            u += f.du_x;
            v += f.dv_x;
            const uint32_t s = t1 + t2;
            row[p] = channel(s, b) | (channel(s, r) << 11) | (channel(s, g) << 22);
        }
        f.du_x += f.du_xy;
        f.dv_x += f.dv_xy;
        dr_x += f.dxy[0];
        dg_x += f.dxy[1];
        db_x += f.dxy[2];
        f.u_row += f.du_y;
        f.v_row += f.dv_y;
        r_row += f.dy[0];
        g_row += f.dy[1];
        b_row += f.dy[2];
    }
}

// The high look: one bilinear fetch of the fine texture per pixel, midway
// between the designed look's two taps (at the pixel and half a pixel to its
// right: tap 2p plus half a tap step, the step's halving an arithmetic
// shift), in sixteenths. A channel is bits 21-29 of 2 t * light + 16 * 0x18000:
// for a whole texel t the bits the designed fill takes from two equal taps.
inline uint32_t fine_channel(uint32_t t16, uint32_t light) { return ((2 * t16 * light + 0x180000u) >> 21) & 511u; }
inline uint32_t half_step(uint32_t d) { return static_cast<uint32_t>(static_cast<int32_t>(d) >> 1); }

// The largest step between the fetches of neighbouring pixels of the block,
// across (two taps) and down (one row), at its first and last row and column.
uint32_t fetch_step(const fill_steps& f) {
    auto size = [](uint32_t d) {
        const uint32_t sign = static_cast<uint32_t>(static_cast<int32_t>(d) >> 31);
        return (d ^ sign) - sign;  // |d| (2^31 stays 2^31)
    };
    const uint32_t across = std::max({size(f.du_x), size(f.dv_x), size(f.du_x + 7 * f.du_xy), size(f.dv_x + 7 * f.dv_xy)});
    const uint32_t down = std::max({size(f.du_y), size(f.dv_y), size(f.du_y + 7 * f.du_xy), size(f.dv_y + 7 * f.dv_xy)});
    return std::max(across > (1u << 30) ? (1u << 31) : 2 * across, down);
}

void fill_plain_fine(fine_level tex, fill_steps f, packedcolor* row, int32_t gw) {
    uint32_t& r_row = f.row[0], &g_row = f.row[1], &b_row = f.row[2];
    uint32_t& dr_x = f.dx[0], &dg_x = f.dx[1], &db_x = f.dx[2];
    for (int k = 0; k < 8; ++k, row += gw) {
        uint32_t u = f.u_row + half_step(f.du_x), v = f.v_row + half_step(f.dv_x);
        uint32_t r = r_row, g = g_row, b = b_row;
        for (int p = 0; p < 4; ++p) {
            if (p > 0) {
                r += dr_x;
                g += dg_x;
                b += db_x;
            }
            const uint32_t t = fine_texel(tex, u, v);
            u += 2 * f.du_x;
            v += 2 * f.dv_x;
            row[p] = fine_channel(t, b) | (fine_channel(t, r) << 11) | (fine_channel(t, g) << 22);
        }
        f.du_x += f.du_xy;
        f.dv_x += f.dv_xy;
        dr_x += f.dxy[0];
        dg_x += f.dxy[1];
        db_x += f.dxy[2];
        f.u_row += f.du_y;
        f.v_row += f.dv_y;
        r_row += f.dy[0];
        g_row += f.dy[1];
        b_row += f.dy[2];
    }
}

// Two rows (k, k + 1) at a time. The incremental sums of the plain version are
// sums of multiples mod 2^32, so each lane can start from its closed form:
// tap h of row k is at u_row + k * du_y + h * (du_x + k * du_xy), and pixel p
// of row k has light row + k * dy + p * (dx + k * dxy).
#if defined(__x86_64__)
#define AVX2 __attribute__((target("avx2"), always_inline)) inline
AVX2 __m256i splat(uint32_t v) { return _mm256_set1_epi32(static_cast<int32_t>(v)); }
AVX2 __m256i mul(__m256i a, __m256i b) { return _mm256_mullo_epi32(a, b); }
AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
AVX2 __m256i texel_index(__m256i u, __m256i v) {
    const __m256i byte = _mm256_set1_epi32(255);
    const __m256i col = _mm256_and_si256(_mm256_srli_epi32(u, 22), byte);
    const __m256i rw = _mm256_and_si256(_mm256_srli_epi32(v, 22), byte);
    return _mm256_or_si256(_mm256_slli_epi32(rw, 8), col);
}
#undef AVX2
#define AVX2_FN __attribute__((target("avx2"), always_inline)) inline

__attribute__((target("avx2"))) void fill_avx2(const texture& tex, const fill_steps& f, packedcolor* row,
                                                int32_t gw) {
    const __m256i h = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Taps of rows k (a) and k + 1 (b), for k = 0; stepping k by 2 adds
    // 2 du_y + h * 2 du_xy to every lane.
    const __m256i du_x1 = splat(f.du_x + f.du_xy), dv_x1 = splat(f.dv_x + f.dv_xy);
    __m256i ua = add(splat(f.u_row), mul(h, splat(f.du_x)));
    __m256i va = add(splat(f.v_row), mul(h, splat(f.dv_x)));
    __m256i ub = add(splat(f.u_row + f.du_y), mul(h, du_x1));
    __m256i vb = add(splat(f.v_row + f.dv_y), mul(h, dv_x1));
    const __m256i u_step = add(splat(2 * f.du_y), mul(h, splat(2 * f.du_xy)));
    const __m256i v_step = add(splat(2 * f.dv_y), mul(h, splat(2 * f.dv_xy)));
    // Lanes 0-3 are pixels 0-3 of row k, lanes 4-7 those of row k + 1.
    const __m256i p = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i kr = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    __m256i light[3], light_step[3];
    for (int c = 0; c < 3; ++c) {
        light[c] = add(add(splat(f.row[c]), mul(kr, splat(f.dy[c]))), mul(p, add(splat(f.dx[c]), mul(kr, splat(f.dxy[c])))));
        light_step[c] = add(splat(2 * f.dy[c]), mul(p, splat(2 * f.dxy[c])));
    }
    __m256i lr = light[0], lg = light[1], lb = light[2];
    const __m256i sr = light_step[0], sg = light_step[1], sb = light_step[2];
    const __m256i nine = _mm256_set1_epi32(511);
    const __m256i bias = _mm256_set1_epi32(0x18000);
    alignas(32) int32_t ia[8], ib[8];
    const uint8_t* t = tex.texel;
    for (int k = 0; k < 8; k += 2) {
        // The sixteen texels by plain loads (a gather is slower on many
        // processors), summed in pairs: taps 2p and 2p + 1 make pixel p.
        _mm256_store_si256(reinterpret_cast<__m256i*>(ia), texel_index(ua, va));
        _mm256_store_si256(reinterpret_cast<__m256i*>(ib), texel_index(ub, vb));
        const __m256i s = _mm256_setr_epi32(t[ia[0]] + t[ia[1]], t[ia[2]] + t[ia[3]], t[ia[4]] + t[ia[5]],
                                            t[ia[6]] + t[ia[7]], t[ib[0]] + t[ib[1]], t[ib[2]] + t[ib[3]],
                                            t[ib[4]] + t[ib[5]], t[ib[6]] + t[ib[7]]);
        const __m256i cr = _mm256_and_si256(_mm256_srli_epi32(add(mul(s, lr), bias), 17), nine);
        const __m256i cg = _mm256_and_si256(_mm256_srli_epi32(add(mul(s, lg), bias), 17), nine);
        const __m256i cb = _mm256_and_si256(_mm256_srli_epi32(add(mul(s, lb), bias), 17), nine);
        const __m256i word = _mm256_or_si256(_mm256_or_si256(cb, _mm256_slli_epi32(cr, 11)), _mm256_slli_epi32(cg, 22));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm256_castsi256_si128(word));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + gw), _mm256_extracti128_si256(word, 1));
        row += 2 * gw;
        ua = add(ua, u_step);
        va = add(va, v_step);
        ub = add(ub, u_step);
        vb = add(vb, v_step);
        lr = add(lr, sr);
        lg = add(lg, sg);
        lb = add(lb, sb);
    }
}

// The same for the high look: the eight pixels' fetches of rows k and
// k + 1 in one go. Pixel p of row r fetches at u_row + r du_y + 2p d + (d >> 1)
// with d = du_x + r du_xy, the plain version's sums in closed form.
__attribute__((target("avx2"))) void fill_avx2_fine(fine_level tex, const fill_steps& f, packedcolor* row, int32_t gw) {
    const __m256i p = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i kr = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i two_p = add(p, p);
    // Per lane: the tap step d of its row, and its fetch; stepping k by 2
    // adds 2 du_xy to d and 2 du_y + 2p 2 du_xy (+ the change of d >> 1) to the fetch.
    __m256i du = add(splat(f.du_x), mul(kr, splat(f.du_xy))), dv = add(splat(f.dv_x), mul(kr, splat(f.dv_xy)));
    // a = u_row + r du_y + 2p d, without its half step.
    __m256i ua = add(add(splat(f.u_row), mul(kr, splat(f.du_y))), mul(two_p, du));
    __m256i va = add(add(splat(f.v_row), mul(kr, splat(f.dv_y))), mul(two_p, dv));
    const __m256i du_step = splat(2 * f.du_xy), dv_step = splat(2 * f.dv_xy);
    const __m256i ua_step = add(splat(2 * f.du_y), mul(two_p, du_step));
    const __m256i va_step = add(splat(2 * f.dv_y), mul(two_p, dv_step));
    __m256i light[3], light_step[3];
    for (int c = 0; c < 3; ++c) {
        light[c] = add(add(splat(f.row[c]), mul(kr, splat(f.dy[c]))), mul(p, add(splat(f.dx[c]), mul(kr, splat(f.dxy[c])))));
        light_step[c] = add(splat(2 * f.dy[c]), mul(p, splat(2 * f.dxy[c])));
    }
    __m256i lr = light[0], lg = light[1], lb = light[2];
    const __m256i sr = light_step[0], sg = light_step[1], sb = light_step[2];
    const __m256i nine = _mm256_set1_epi32(511);
    const __m256i bias = _mm256_set1_epi32(0x180000);
    for (int k = 0; k < 8; k += 2) {
        const __m256i u = add(ua, _mm256_srai_epi32(du, 1));
        const __m256i v = add(va, _mm256_srai_epi32(dv, 1));
        const __m256i t = fine_lanes::fine_texel8(tex, u, v);
        const __m256i s = add(t, t);
        const __m256i cr = _mm256_and_si256(_mm256_srli_epi32(add(mul(s, lr), bias), 21), nine);
        const __m256i cg = _mm256_and_si256(_mm256_srli_epi32(add(mul(s, lg), bias), 21), nine);
        const __m256i cb = _mm256_and_si256(_mm256_srli_epi32(add(mul(s, lb), bias), 21), nine);
        const __m256i word = _mm256_or_si256(_mm256_or_si256(cb, _mm256_slli_epi32(cr, 11)), _mm256_slli_epi32(cg, 22));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm256_castsi256_si128(word));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + gw), _mm256_extracti128_si256(word, 1));
        row += 2 * gw;
        du = add(du, du_step);
        dv = add(dv, dv_step);
        ua = add(ua, ua_step);
        va = add(va, va_step);
        lr = add(lr, sr);
        lg = add(lg, sg);
        lb = add(lb, sb);
    }
}
// Eight blocks of one block row with one texture t, one to a lane: the
// blocks whose top-left corners are coarse samples (c[j], k), j = 0..7, their
// working values gathered straight from the coarse rows (the same words as
// row_steps). Each pixel of a row is worked out for the eight blocks at once,
// then turned into each block's four words of the row. A block may come
// twice (it is written twice with the same words).
AVX2_FN __m256i taps8(const uint8_t* t, __m256i u, __m256i v) {
    alignas(32) uint32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), texel_index(u, v));
    return _mm256_setr_epi32(t[i[0]], t[i[1]], t[i[2]], t[i[3]], t[i[4]], t[i[5]], t[i[6]], t[i[7]]);
}

// A quantity of the eight blocks: its value at the top-left corners, its
// change along the top and left edges, and the twist.
struct bilinear8 {
    __m256i tl, x, y, xy;
};

AVX2_FN bilinear8 corners8(const coarse_rows& cr, coarse_rows::plane p, int32_t k, __m256i c) {
    const int* top = reinterpret_cast<const int*>(cr.row(p, k));
    const int* bottom = reinterpret_cast<const int*>(cr.row(p, k + 1));
    const __m256i tl = _mm256_i32gather_epi32(top, c, 4), tr = _mm256_i32gather_epi32(top + 1, c, 4);
    const __m256i bl = _mm256_i32gather_epi32(bottom, c, 4), br = _mm256_i32gather_epi32(bottom + 1, c, 4);
    return {tl, _mm256_sub_epi32(tr, tl), _mm256_sub_epi32(bl, tl),
            _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(br, bl), tr), tl)};
}

AVX2_FN __m256i channel8(__m256i s, __m256i l) {
    return _mm256_and_si256(_mm256_srli_epi32(add(mul(s, l), _mm256_set1_epi32(0x18000)), 17),
                            _mm256_set1_epi32(511));
}

// w[p] holds pixel p of the eight blocks; each block wants its four, at
// word `at` from its top-left corner.
AVX2_FN void store_rows8(const __m256i (&w)[4], packedcolor* const (&out)[8], size_t at) {
    const __m256i a0 = _mm256_unpacklo_epi32(w[0], w[1]), a1 = _mm256_unpackhi_epi32(w[0], w[1]);
    const __m256i a2 = _mm256_unpacklo_epi32(w[2], w[3]), a3 = _mm256_unpackhi_epi32(w[2], w[3]);
    const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);  // blocks 0 | 4, 1 | 5
    const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);  // blocks 2 | 6, 3 | 7
    auto put = [at](packedcolor* o, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(o + at), v); };
    put(out[0], _mm256_castsi256_si128(b0));
    put(out[1], _mm256_castsi256_si128(b1));
    put(out[2], _mm256_castsi256_si128(b2));
    put(out[3], _mm256_castsi256_si128(b3));
    put(out[4], _mm256_extracti128_si256(b0, 1));
    put(out[5], _mm256_extracti128_si256(b1, 1));
    put(out[6], _mm256_extracti128_si256(b2, 1));
    put(out[7], _mm256_extracti128_si256(b3, 1));
}

__attribute__((target("avx2"))) void fill_eight_avx2(const uint8_t* t, const coarse_rows& cr, int32_t k,
                                                      const int32_t* c, packedcolor* frame, int32_t gw) {
    const __m256i cv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
    const bilinear8 bu = corners8(cr, coarse_rows::texu, k, cv), bv = corners8(cr, coarse_rows::texv, k, cv);
    __m256i u_row = _mm256_slli_epi32(bu.tl, 6), v_row = _mm256_slli_epi32(bv.tl, 6);
    __m256i du_x = _mm256_slli_epi32(bu.x, 3), dv_x = _mm256_slli_epi32(bv.x, 3);
    const __m256i du_y = _mm256_slli_epi32(bu.y, 3), dv_y = _mm256_slli_epi32(bv.y, 3);
    const __m256i du_xy = bu.xy, dv_xy = bv.xy;
    const coarse_rows::plane planes[3] = {coarse_rows::litr, coarse_rows::litg, coarse_rows::litb};
    __m256i l_row[3], dl_x[3], dl_y[3], dl_xy[3];
    for (int ch = 0; ch < 3; ++ch) {
        const bilinear8 l = corners8(cr, planes[ch], k, cv);
        l_row[ch] = _mm256_slli_epi32(l.tl, 6);
        dl_x[ch] = _mm256_slli_epi32(l.x, 4);
        dl_y[ch] = _mm256_slli_epi32(l.y, 3);
        dl_xy[ch] = _mm256_slli_epi32(l.xy, 1);
    }
    packedcolor* out[8];
    for (int j = 0; j < 8; ++j) out[j] = frame + 4 * c[j];
    for (int r = 0; r < 8; ++r) {
        __m256i u = u_row, v = v_row;
        __m256i lr = l_row[0], lg = l_row[1], lb = l_row[2];
        __m256i w[4];
        for (int p = 0; p < 4; ++p) {
            if (p > 0) {
                lr = add(lr, dl_x[0]);
                lg = add(lg, dl_x[1]);
                lb = add(lb, dl_x[2]);
            }
            const __m256i t1 = taps8(t, u, v);
            u = add(u, du_x);
            v = add(v, dv_x);
            const __m256i t2 = taps8(t, u, v);
            u = add(u, du_x);
            v = add(v, dv_x);
            const __m256i s = add(t1, t2);
            w[p] = _mm256_or_si256(_mm256_or_si256(channel8(s, lb), _mm256_slli_epi32(channel8(s, lr), 11)),
                                   _mm256_slli_epi32(channel8(s, lg), 22));
        }
        store_rows8(w, out, static_cast<size_t>(r) * gw);
        du_x = add(du_x, du_xy);
        dv_x = add(dv_x, dv_xy);
        u_row = add(u_row, du_y);
        v_row = add(v_row, dv_y);
        for (int ch = 0; ch < 3; ++ch) {
            dl_x[ch] = add(dl_x[ch], dl_xy[ch]);
            l_row[ch] = add(l_row[ch], dl_y[ch]);
        }
    }
}

// The level each lane's block reads, as fine_level_for_step(fetch_step(f))
// gives it for the block's steps: |d| of a wrapped word is its two's
// complement size (2^31 stays 2^31), 2 across is 2 min(across, 2^30), and
// min(step, 2^21) >> 20 is the level (three of them).
AVX2_FN __m256i max4(__m256i a, __m256i b, __m256i c, __m256i d) {
    return _mm256_max_epu32(_mm256_max_epu32(a, b), _mm256_max_epu32(c, d));
}
AVX2_FN __m256i level8(__m256i du_x, __m256i dv_x, __m256i du_y, __m256i dv_y, __m256i du_xy, __m256i dv_xy) {
    const __m256i su = _mm256_sub_epi32(_mm256_slli_epi32(du_xy, 3), du_xy);  // 7 du_xy
    const __m256i sv = _mm256_sub_epi32(_mm256_slli_epi32(dv_xy, 3), dv_xy);
    const __m256i across = max4(_mm256_abs_epi32(du_x), _mm256_abs_epi32(dv_x), _mm256_abs_epi32(add(du_x, su)),
                                _mm256_abs_epi32(add(dv_x, sv)));
    const __m256i down = max4(_mm256_abs_epi32(du_y), _mm256_abs_epi32(dv_y), _mm256_abs_epi32(add(du_y, su)),
                              _mm256_abs_epi32(add(dv_y, sv)));
    const __m256i step =
        _mm256_max_epu32(_mm256_slli_epi32(_mm256_min_epu32(across, _mm256_set1_epi32(1 << 30)), 1), down);
    static_assert(fine_levels == 3, "levels 0, 1 and 2 from the step");
    return _mm256_srli_epi32(_mm256_min_epu32(step, _mm256_set1_epi32(1 << 21)), 20);
}

AVX2_FN __m256i fine_channel8(__m256i t, __m256i l) {
    return _mm256_and_si256(_mm256_srli_epi32(add(mul(add(t, t), l), _mm256_set1_epi32(0x180000)), 21),
                            _mm256_set1_epi32(511));
}

// fill_eight_avx2 for the high look: each pixel one bilinear fetch (at the
// pixel plus half a tap step, as fill_plain_fine), each lane at its own
// block's level.
__attribute__((target("avx2"))) void fill_eight_avx2_fine(const fine_texture& t, const coarse_rows& cr, int32_t k,
                                                           const int32_t* c, packedcolor* frame, int32_t gw) {
    const __m256i cv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
    const bilinear8 bu = corners8(cr, coarse_rows::texu, k, cv), bv = corners8(cr, coarse_rows::texv, k, cv);
    __m256i u_row = _mm256_slli_epi32(bu.tl, 6), v_row = _mm256_slli_epi32(bv.tl, 6);
    __m256i du_x = _mm256_slli_epi32(bu.x, 3), dv_x = _mm256_slli_epi32(bv.x, 3);
    const __m256i du_y = _mm256_slli_epi32(bu.y, 3), dv_y = _mm256_slli_epi32(bv.y, 3);
    const __m256i du_xy = bu.xy, dv_xy = bv.xy;
    const __m256i level = level8(du_x, dv_x, du_y, dv_y, du_xy, dv_xy);
    const coarse_rows::plane planes[3] = {coarse_rows::litr, coarse_rows::litg, coarse_rows::litb};
    __m256i l_row[3], dl_x[3], dl_y[3], dl_xy[3];
    for (int ch = 0; ch < 3; ++ch) {
        const bilinear8 l = corners8(cr, planes[ch], k, cv);
        l_row[ch] = _mm256_slli_epi32(l.tl, 6);
        dl_x[ch] = _mm256_slli_epi32(l.x, 4);
        dl_y[ch] = _mm256_slli_epi32(l.y, 3);
        dl_xy[ch] = _mm256_slli_epi32(l.xy, 1);
    }
    packedcolor* out[8];
    for (int j = 0; j < 8; ++j) out[j] = frame + 4 * c[j];
    for (int r = 0; r < 8; ++r) {
        __m256i u = add(u_row, _mm256_srai_epi32(du_x, 1)), v = add(v_row, _mm256_srai_epi32(dv_x, 1));
        const __m256i du2 = add(du_x, du_x), dv2 = add(dv_x, dv_x);
        __m256i lr = l_row[0], lg = l_row[1], lb = l_row[2];
        __m256i w[4];
        for (int p = 0; p < 4; ++p) {
            if (p > 0) {
                lr = add(lr, dl_x[0]);
                lg = add(lg, dl_x[1]);
                lb = add(lb, dl_x[2]);
            }
            const __m256i f = fine_lanes::fine_texel8_levels(t, level, u, v);
            u = add(u, du2);
            v = add(v, dv2);
            w[p] = _mm256_or_si256(_mm256_or_si256(fine_channel8(f, lb), _mm256_slli_epi32(fine_channel8(f, lr), 11)),
                                   _mm256_slli_epi32(fine_channel8(f, lg), 22));
        }
        store_rows8(w, out, static_cast<size_t>(r) * gw);
        du_x = add(du_x, du_xy);
        dv_x = add(dv_x, dv_xy);
        u_row = add(u_row, du_y);
        v_row = add(v_row, dv_y);
        for (int ch = 0; ch < 3; ++ch) {
            dl_x[ch] = add(dl_x[ch], dl_xy[ch]);
            l_row[ch] = add(l_row[ch], dl_y[ch]);
        }
    }
}

// The blocks `same` (ns of them, room for eight more) of one fine texture,
// as fill_blocks_avx2 takes those of a designed one.
void fill_same_avx2_fine(const fine_texture& t, const coarse_rows& cr, int32_t k, int32_t* same, int32_t ns,
                         packedcolor* row, int32_t gw) {
    int32_t i = 0;
    for (; i + 8 <= ns; i += 8) fill_eight_avx2_fine(t, cr, k, same + i, row, gw);
    if (ns - i >= 4) {
        for (int32_t j = ns; j < i + 8; ++j) same[j] = same[ns - 1];
        fill_eight_avx2_fine(t, cr, k, same + i, row, gw);
        return;
    }
    for (; i < ns; ++i) {
        const fill_steps f = row_steps(cr, k, same[i]);
        fill_avx2_fine(level_of(t, fine_level_for_step(fetch_step(f))), f, row + 4 * same[i], gw);
    }
}

// The uniform blocks `blocks` of block row k: eight of one texture at a time;
// a last handful of at least four fills up with copies of its last block,
// fewer go one by one.
void fill_blocks_avx2(const coarse_rows& cr, int32_t k, const int32_t* blocks, int32_t count, packedcolor* row,
                      int32_t gw) {
    const texture* const* tex = cr.tex.get() + int64_t(k) * cr.stride;
    constexpr int32_t most = 256;
    int32_t left[most], same[most + 8];
    while (count > 0) {
        const int32_t n = std::min(count, most);
        std::copy(blocks, blocks + n, left);
        blocks += n;
        count -= n;
        for (int32_t remaining = n; remaining > 0;) {
            const texture* t = tex[left[0]];
            int32_t ns = 0, nl = 0;
            for (int32_t i = 0; i < remaining; ++i) {
                if (tex[left[i]] == t) {
                    same[ns++] = left[i];
                } else {
                    left[nl++] = left[i];
                }
            }
            remaining = nl;
            if (t->fine) {
                fill_same_avx2_fine(*t->fine, cr, k, same, ns, row, gw);
                continue;
            }
            int32_t i = 0;
            for (; i + 8 <= ns; i += 8) fill_eight_avx2(t->texel, cr, k, same + i, row, gw);
            if (ns - i >= 4) {
                for (int32_t j = ns; j < i + 8; ++j) same[j] = same[ns - 1];
                fill_eight_avx2(t->texel, cr, k, same + i, row, gw);
            } else {
                for (; i < ns; ++i) fill_avx2(*t, row_steps(cr, k, same[i]), row + 4 * same[i], gw);
            }
        }
    }
}

#endif

}  // namespace

void block_fill(const frame_sampler& fs, int32_t x, int32_t y) {
    const int32_t gw = fs.grid.grid_w;
    const int32_t p0 = y * gw + x;
    const samplenode& tl = *fs.sample_grid[p0];
    const fill_steps f = block_steps(tl, *fs.sample_grid[p0 + 4], *fs.sample_grid[p0 + 8 * gw],
                                     *fs.sample_grid[p0 + 8 * gw + 4]);
    if (const fine_texture* fine = tl.tex->fine) {
        // A block that shows the texture smaller than its fine texels reads
        // a coarser level: as sharp there, and much nearer in the cache.
        const fine_level level = level_of(*fine, fine_level_for_step(fetch_step(f)));
#if defined(__x86_64__)
        if (fs.wide && cpu_has_avx2()) {
            fill_avx2_fine(level, f, fs.frame + p0, gw);
            return;
        }
#endif
        fill_plain_fine(level, f, fs.frame + p0, gw);
        return;
    }
#if defined(__x86_64__)
    if (fs.wide && cpu_has_avx2()) {
        fill_avx2(*tl.tex, f, fs.frame + p0, gw);
        return;
    }
#endif
    fill_plain(*tl.tex, f, fs.frame + p0, gw);
}

void block_fill_blocks(const frame_sampler& fs, int32_t y, const int32_t* blocks, int32_t count) {
    const coarse_rows& cr = fs.coarse;
    const int32_t gw = fs.grid.grid_w;
    const int32_t k = y / 8;
    packedcolor* row = fs.frame + y * gw;
#if defined(__x86_64__)
    if (fs.wide && cpu_has_avx2()) {
        fill_blocks_avx2(cr, k, blocks, count, row, gw);
        return;
    }
#endif
    const texture* const* tex = cr.tex.get() + int64_t(k) * cr.stride;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = blocks[i];
        const fill_steps f = row_steps(cr, k, c);
        if (const fine_texture* fine = tex[c]->fine) {
            fill_plain_fine(level_of(*fine, fine_level_for_step(fetch_step(f))), f, row + 4 * c, gw);
        } else {
            fill_plain(*tex[c], f, row + 4 * c, gw);
        }
    }
}

