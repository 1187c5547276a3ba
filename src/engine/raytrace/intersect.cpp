// Both intersections test two quadrics at a time in SSE2 doubles, with the
// same operations in the same order as one quadric at a time, so the roots are
// the same bits; the range and clip tests then run quadric by quadric in pool
// order, as the nearest-hit rule needs.
#include "engine/raytrace/intersect.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "engine/support/cpu_features.h"

namespace {

constexpr float search_limit = 10000.0f;
// Keeps a reflected ray from hitting the surface it leaves.
constexpr double min_distance = 0.001;

// The chosen roots of a2/2 t^2 + b t + c2/2 = 0 of both quadrics of a pair,
// rounded to float, into t[0] and t[1]. A quadric whose discriminant is not
// positive (a tangent ray misses) gets 0, which the range test rejects. With
// a2 < 0 the root is the far one; the other root is never considered. No
// branch: the square roots and divisions of successive pairs overlap.
inline void chosen_roots(__m128d a2, __m128d b, __m128d c2, float* t) {
    const __m128d disc = _mm_sub_pd(_mm_mul_pd(b, b), _mm_mul_pd(a2, c2));
    const __m128d positive = _mm_cmpgt_pd(disc, _mm_setzero_pd());
    const __m128d minus_b = _mm_xor_pd(b, _mm_set1_pd(-0.0));
    const __m128d root = _mm_div_pd(_mm_sub_pd(minus_b, _mm_sqrt_pd(disc)), a2);
    const __m128 f = _mm_cvtpd_ps(_mm_and_pd(root, positive));
    _mm_storel_pi(reinterpret_cast<__m64*>(t), f);
}

// Whether the hit at t lies on the kept side of every clip plane of q, tested
// as s * t >= n.o + d with s = -(n.w). no_d(p) gives n.o + d, nw(p) gives n.w.
template <class NoD, class NW>
inline bool inside_clip_planes(const quadric& q, float t, NoD no_d, NW nw) {
    for (const clipplane* p = q.clip_begin; p != q.clip_end; ++p) {
        double s = -nw(*p);
        if (!(s * t >= no_d(*p))) return false;
    }
    return true;
}

inline __m128d ld(const double* p) { return _mm_load_pd(p); }
inline __m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
inline __m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }

}  // namespace

namespace {

// The roots of every quadric of the frame for the primary ray (wx, wy, 1),
// two quadrics at a time; roots[i * stride] is quadric i's.
void primary_roots(const trace_scene& sc, float wx, float wy, float* roots, int stride) {
    const float xx = static_cast<float>(double(wx) * wx);
    const float xy = static_cast<float>(double(wx) * wy);
    const float yy = static_cast<float>(double(wy) * wy);
    const __m128d XX = _mm_set1_pd(xx), XY = _mm_set1_pd(xy), YY = _mm_set1_pd(yy);
    const __m128d WX = _mm_set1_pd(wx), WY = _mm_set1_pd(wy);
    for (int32_t i = 0; i < sc.count; i += 2) {
        const quadric_pair& p = sc.pairs[i / 2];
        // wz = 1: the origin terms vanish, b needs two products, c2 is 2J.
        __m128d a2 = mul(ld(p.sq2x), XX);
        a2 = add(a2, mul(ld(p.sq2y), YY));
        a2 = add(a2, ld(p.sq2z));
        a2 = add(a2, mul(ld(p.cross2x), WY));
        a2 = add(a2, mul(ld(p.cross2y), WX));
        a2 = add(a2, mul(ld(p.cross2z), XY));
        const __m128d b = add(add(mul(ld(p.linx), WX), mul(ld(p.liny), WY)), ld(p.linz));
        float t[2];
        chosen_roots(a2, b, ld(p.k2), t);
        roots[i * stride] = t[0];
        if (i + 1 < sc.count) roots[(i + 1) * stride] = t[1];
    }
}

// The AVX2 forms: x86-64 only (the processor is asked at run time).
#if defined(__x86_64__)
// Lane masks of four 32-bit lanes from a 4-bit movemask.
alignas(16) const int32_t lane_mask_words[16][4] = {
    {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},   {0, 0, -1, 0},   {-1, 0, -1, 0},
    {0, -1, -1, 0}, {-1, -1, -1, 0}, {0, 0, 0, -1},   {-1, 0, 0, -1},   {0, -1, 0, -1},  {-1, -1, 0, -1},
    {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
const __m128i* const lane_masks = reinterpret_cast<const __m128i*>(lane_mask_words);

#define AVX2 __attribute__((target("avx2")))
AVX2 inline __m256d broadcast(const double* c) { return _mm256_broadcast_sd(c); }
AVX2 inline __m256d lanes(float a, float b, float c, float d) { return _mm256_cvtps_pd(_mm_setr_ps(a, b, c, d)); }
// A product of two direction components, stored as a float.
AVX2 inline __m256d product(__m256d a, __m256d b) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(a, b))); }
// ((a + b) + d) + e, left to right as the one-ray forms add.
AVX2 inline __m256d sum4(__m256d a, __m256d b, __m256d d, __m256d e) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(a, b), d), e);
}
// The nearer root t = (-b - sqrt(disc)) / a2 of the lanes with a positive
// discriminant, as the float it is stored as (0 elsewhere, which never wins),
// and the lanes where it beats the best so far; false when none does.
AVX2 __attribute__((always_inline)) inline bool nearer_roots(__m256d a2, __m256d b, __m256d disc, __m256d best,
                                                             __m256d* t, __m256d* wins) {
    const __m256d positive = _mm256_cmp_pd(disc, _mm256_setzero_pd(), _CMP_GT_OQ);
    if (_mm256_movemask_pd(positive) == 0) return false;
    const __m256d root = _mm256_div_pd(_mm256_sub_pd(_mm256_xor_pd(b, _mm256_set1_pd(-0.0)), _mm256_sqrt_pd(disc)), a2);
    // A tangent ray's 0 fails the minimum.
    *t = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_and_pd(root, positive)));
    *wins = _mm256_and_pd(_mm256_cmp_pd(*t, _mm256_set1_pd(min_distance), _CMP_GE_OQ),
                          _mm256_cmp_pd(*t, best, _CMP_LE_OQ));
    return _mm256_movemask_pd(*wins) != 0;
}
// Quadric i becomes the nearest hit of the winning lanes.
AVX2 __attribute__((always_inline)) inline void take_wins(__m256d t, __m256d wins, int32_t i, __m256d* best,
                                                          __m128i* best_i) {
    *best = _mm256_blendv_pd(*best, t, wins);
    const __m128i m = lane_masks[_mm256_movemask_pd(wins)];
    *best_i = _mm_or_si128(_mm_andnot_si128(m, *best_i), _mm_and_si128(m, _mm_set1_epi32(i)));
}
// The coefficients of quadric i of a frame, one lane of its pair: field f at
// c[at(offsetof(quadric_pair, f))]. Walking the quadrics in order, the
// lane's pointer steps by one double from lane 0 to lane 1 and on to lane 0
// of the next pair.
static_assert(sizeof(quadric_pair) == 26 * sizeof(double), "thirteen fields of two doubles");
constexpr size_t at(size_t offset) { return offset / sizeof(double); }
constexpr size_t sq2x_at = at(offsetof(quadric_pair, sq2x)), sq2y_at = at(offsetof(quadric_pair, sq2y));
constexpr size_t sq2z_at = at(offsetof(quadric_pair, sq2z)), cross2x_at = at(offsetof(quadric_pair, cross2x));
constexpr size_t cross2y_at = at(offsetof(quadric_pair, cross2y)), cross2z_at = at(offsetof(quadric_pair, cross2z));
constexpr size_t linx_at = at(offsetof(quadric_pair, linx)), liny_at = at(offsetof(quadric_pair, liny));
constexpr size_t linz_at = at(offsetof(quadric_pair, linz)), k2_at = at(offsetof(quadric_pair, k2));
inline const double* next_lane(const double* c, int32_t i) { return c + ((i & 1) ? 25 : 1); }

// Four primary rays, one to a lane: their directions and the nearest hit so
// far.
struct primary_lanes {
    __m256d wx, wy, xx, xy, yy;
    __m256d best;
    __m128i best_i;
};
AVX2 __attribute__((always_inline)) inline primary_lanes primary_start(samplenode* const* s) {
    primary_lanes r;
    const __m128 fx = _mm_setr_ps(s[0]->dirx, s[1]->dirx, s[2]->dirx, s[3]->dirx);
    const __m128 fy = _mm_setr_ps(s[0]->diry, s[1]->diry, s[2]->diry, s[3]->diry);
    r.wx = _mm256_cvtps_pd(fx);
    r.wy = _mm256_cvtps_pd(fy);
    r.xx = product(r.wx, r.wx);
    r.xy = product(r.wx, r.wy);
    r.yy = product(r.wy, r.wy);
    r.best = _mm256_set1_pd(search_limit);
    r.best_i = _mm_set1_epi32(-1);
    return r;
}
// a2 and b of quadric c for the four rays: ((((2A xx + 2B yy) + 2C) + 2D wy)
// + 2E wx) + 2F xy and (G wx + H wy) + I.
AVX2 __attribute__((always_inline)) inline void primary_terms(const primary_lanes& r, const double* c, __m256d* a2,
                                                               __m256d* b) {
    __m256d a = _mm256_mul_pd(broadcast(c + sq2x_at), r.xx);
    a = _mm256_add_pd(a, _mm256_mul_pd(broadcast(c + sq2y_at), r.yy));
    a = _mm256_add_pd(a, broadcast(c + sq2z_at));
    a = _mm256_add_pd(a, _mm256_mul_pd(broadcast(c + cross2x_at), r.wy));
    a = _mm256_add_pd(a, _mm256_mul_pd(broadcast(c + cross2y_at), r.wx));
    *a2 = _mm256_add_pd(a, _mm256_mul_pd(broadcast(c + cross2z_at), r.xy));
    *b = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(broadcast(c + linx_at), r.wx),
                                     _mm256_mul_pd(broadcast(c + liny_at), r.wy)),
                       broadcast(c + linz_at));
}
// Quadric i (q) against the four rays once its a2, b and discriminant are
// known: the nearer root where it wins, within the clip planes.
AVX2 __attribute__((always_inline)) inline void primary_take(primary_lanes& r, const quadric& q, int32_t i, __m256d a2,
                                                              __m256d b, __m256d disc) {
    __m256d t, wins;
    if (!nearer_roots(a2, b, disc, r.best, &t, &wins)) return;
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (const clipplane* c = q.clip_begin; c != q.clip_end; ++c) {
        // s * t >= d with s = -(n.x wx + n.y wy + n.z).
        __m256d nw = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(c->n.x), r.wx), _mm256_mul_pd(_mm256_set1_pd(c->n.y), r.wy));
        nw = _mm256_add_pd(nw, _mm256_set1_pd(c->n.z));
        const __m256d st = _mm256_mul_pd(_mm256_xor_pd(nw, sign), t);
        wins = _mm256_and_pd(wins, _mm256_cmp_pd(st, _mm256_set1_pd(c->d), _CMP_GE_OQ));
    }
    take_wins(t, wins, i, &r.best, &r.best_i);
}
AVX2 __attribute__((always_inline)) inline void primary_finish(const primary_lanes& r, int32_t* hits, float* nearest) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hits), r.best_i);
    _mm_storeu_ps(nearest, _mm256_cvtpd_ps(r.best));
}

// Four primary rays at once, one ray to a lane, with the same operations in
// the same order on each lane as one ray at a time: the roots, then the
// nearest-hit rule and the clip planes as lane masks (in double, where the
// single ray compares floats widened to double), so that no lane takes a
// branch. hits[r] is ray r's quadric index or -1, nearest[r] its distance.
AVX2 void primary_trace4(const trace_scene& sc, samplenode* const* s, int32_t* hits, float* nearest) {
    primary_lanes r = primary_start(s);
    const double* c = sc.pairs[0].sq2x;
    for (int32_t i = 0; i < sc.count; c = next_lane(c, i), ++i) {
        __m256d a2, b;
        primary_terms(r, c, &a2, &b);
        const __m256d disc = _mm256_sub_pd(_mm256_mul_pd(b, b), _mm256_mul_pd(a2, broadcast(c + k2_at)));
        primary_take(r, sc.quadrics[i], i, a2, b, disc);
    }
    primary_finish(r, hits, nearest);
}
// Eight rays as two fours, each four as primary_trace4 takes it, sharing the
// coefficients' loads; a quadric neither four can hit costs one test.
AVX2 void primary_trace8(const trace_scene& sc, samplenode* const* s, int32_t* hits, float* nearest) {
    primary_lanes r0 = primary_start(s), r1 = primary_start(s + 4);
    const double* c = sc.pairs[0].sq2x;
    const __m256d zero = _mm256_setzero_pd();
    for (int32_t i = 0; i < sc.count; c = next_lane(c, i), ++i) {
        __m256d a0, b0, a1, b1;
        primary_terms(r0, c, &a0, &b0);
        primary_terms(r1, c, &a1, &b1);
        const __m256d k2 = broadcast(c + k2_at);
        const __m256d d0 = _mm256_sub_pd(_mm256_mul_pd(b0, b0), _mm256_mul_pd(a0, k2));
        const __m256d d1 = _mm256_sub_pd(_mm256_mul_pd(b1, b1), _mm256_mul_pd(a1, k2));
        const __m256d any = _mm256_or_pd(_mm256_cmp_pd(d0, zero, _CMP_GT_OQ), _mm256_cmp_pd(d1, zero, _CMP_GT_OQ));
        if (_mm256_movemask_pd(any) == 0) continue;
        const quadric& q = sc.quadrics[i];
        primary_take(r0, q, i, a0, b0, d0);
        primary_take(r1, q, i, a1, b1, d1);
    }
    primary_finish(r0, hits, nearest);
    primary_finish(r1, hits + 4, nearest + 4);
}
// Four secondary rays, one to a lane: origins, directions, the direction's
// products stored as floats, and the nearest hit so far.
struct secondary_lanes {
    __m256d ox, oy, oz, wx, wy, wz;
    __m256d xx, xy, yy, yz, zz, xz;
    __m256d best;
    __m128i best_i;
};
AVX2 __attribute__((always_inline)) inline secondary_lanes secondary_start(const vec3* o, const vec3* w) {
    secondary_lanes r;
    r.ox = lanes(o[0].x, o[1].x, o[2].x, o[3].x), r.oy = lanes(o[0].y, o[1].y, o[2].y, o[3].y);
    r.oz = lanes(o[0].z, o[1].z, o[2].z, o[3].z);
    r.wx = lanes(w[0].x, w[1].x, w[2].x, w[3].x), r.wy = lanes(w[0].y, w[1].y, w[2].y, w[3].y);
    r.wz = lanes(w[0].z, w[1].z, w[2].z, w[3].z);
    r.xx = product(r.wx, r.wx), r.xy = product(r.wx, r.wy), r.yy = product(r.wy, r.wy);
    r.yz = product(r.wy, r.wz), r.zz = product(r.wz, r.wz), r.xz = product(r.wx, r.wz);
    r.best = _mm256_set1_pd(search_limit);
    r.best_i = _mm_set1_epi32(-1);
    return r;
}
// The coefficients of one quadric (one lane of its pair), loaded once for
// every four rays that meet it.
struct secondary_coefficients {
    __m256d sq2x, sq2y, sq2z, crx, cry, crz, lx, ly, lz, cross2x, cross2y, cross2z, k2;
};
AVX2 __attribute__((always_inline)) inline secondary_coefficients secondary_load(const double* c) {
    return {broadcast(c + sq2x_at),
            broadcast(c + sq2y_at),
            broadcast(c + sq2z_at),
            broadcast(c + at(offsetof(quadric_pair, crossx))),
            broadcast(c + at(offsetof(quadric_pair, crossy))),
            broadcast(c + at(offsetof(quadric_pair, crossz))),
            broadcast(c + linx_at),
            broadcast(c + liny_at),
            broadcast(c + linz_at),
            broadcast(c + cross2x_at),
            broadcast(c + cross2y_at),
            broadcast(c + cross2z_at),
            broadcast(c + k2_at)};
}
// a2, b and the discriminant of one quadric for four rays, as intersect_ray
// forms them (the gradient at the origin as quadric_gradient does).
AVX2 __attribute__((always_inline)) inline void secondary_terms(const secondary_lanes& r, const secondary_coefficients& k,
                                                                 __m256d* a2, __m256d* b, __m256d* disc) {
    __m256d a = _mm256_mul_pd(k.sq2x, r.xx);
    a = _mm256_add_pd(a, _mm256_mul_pd(k.sq2y, r.yy));
    a = _mm256_add_pd(a, _mm256_mul_pd(k.sq2z, r.zz));
    a = _mm256_add_pd(a, _mm256_mul_pd(k.cross2x, r.yz));
    a = _mm256_add_pd(a, _mm256_mul_pd(k.cross2y, r.xz));
    a = _mm256_add_pd(a, _mm256_mul_pd(k.cross2z, r.xy));
    const __m256d gx = sum4(_mm256_mul_pd(k.sq2x, r.ox), _mm256_mul_pd(k.crz, r.oy), _mm256_mul_pd(k.cry, r.oz), k.lx);
    const __m256d gy = sum4(_mm256_mul_pd(k.crz, r.ox), _mm256_mul_pd(k.sq2y, r.oy), _mm256_mul_pd(k.crx, r.oz), k.ly);
    const __m256d gz = sum4(_mm256_mul_pd(k.cry, r.ox), _mm256_mul_pd(k.crx, r.oy), _mm256_mul_pd(k.sq2z, r.oz), k.lz);
    const __m256d bb =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(gx, r.wx), _mm256_mul_pd(gy, r.wy)), _mm256_mul_pd(gz, r.wz));
    const __m256d c2 = sum4(_mm256_mul_pd(_mm256_add_pd(gx, k.lx), r.ox), _mm256_mul_pd(_mm256_add_pd(gy, k.ly), r.oy),
                            _mm256_mul_pd(_mm256_add_pd(gz, k.lz), r.oz), k.k2);
    *a2 = a;
    *b = bb;
    *disc = _mm256_sub_pd(_mm256_mul_pd(bb, bb), _mm256_mul_pd(a, c2));
}
AVX2 __attribute__((always_inline)) inline void secondary_take(secondary_lanes& r, const quadric& q, int32_t i,
                                                                __m256d a2, __m256d b, __m256d disc) {
    __m256d t, wins;
    if (!nearer_roots(a2, b, disc, r.best, &t, &wins)) return;
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (const clipplane* cp = q.clip_begin; cp != q.clip_end; ++cp) {
        // s * t >= n.o + d with s = -(n.w).
        const __m256d nx = _mm256_set1_pd(cp->n.x), ny = _mm256_set1_pd(cp->n.y), nz = _mm256_set1_pd(cp->n.z);
        const __m256d no_d = sum4(_mm256_mul_pd(nx, r.ox), _mm256_mul_pd(ny, r.oy), _mm256_mul_pd(nz, r.oz),
                                  _mm256_set1_pd(cp->d));
        const __m256d nw =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(nx, r.wx), _mm256_mul_pd(ny, r.wy)), _mm256_mul_pd(nz, r.wz));
        const __m256d st = _mm256_mul_pd(_mm256_xor_pd(nw, sign), t);
        wins = _mm256_and_pd(wins, _mm256_cmp_pd(st, no_d, _CMP_GE_OQ));
    }
    take_wins(t, wins, i, &r.best, &r.best_i);
}
AVX2 __attribute__((always_inline)) inline void secondary_finish(const secondary_lanes& r, int32_t* hits,
                                                                  float* nearest) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hits), r.best_i);
    _mm_storeu_ps(nearest, _mm256_cvtpd_ps(r.best));
}
// Four secondary rays at once, as intersect_ray takes them one at a time:
// origin o[r] and direction w[r] per lane.
AVX2 void secondary_trace4(const trace_scene& sc, const vec3* o, const vec3* w, int32_t* hits, float* nearest) {
    secondary_lanes r = secondary_start(o, w);
    const double* c = sc.pairs[0].sq2x;
    for (int32_t i = 0; i < sc.count; c = next_lane(c, i), ++i) {
        __m256d a2, b, disc;
        secondary_terms(r, secondary_load(c), &a2, &b, &disc);
        secondary_take(r, sc.quadrics[i], i, a2, b, disc);
    }
    secondary_finish(r, hits, nearest);
}
// Eight as two fours sharing the coefficients' loads.
AVX2 void secondary_trace8(const trace_scene& sc, const vec3* o, const vec3* w, int32_t* hits, float* nearest) {
    secondary_lanes r0 = secondary_start(o, w), r1 = secondary_start(o + 4, w + 4);
    const double* c = sc.pairs[0].sq2x;
    const __m256d zero = _mm256_setzero_pd();
    for (int32_t i = 0; i < sc.count; c = next_lane(c, i), ++i) {
        const secondary_coefficients k = secondary_load(c);
        __m256d a0, b0, d0, a1, b1, d1;
        secondary_terms(r0, k, &a0, &b0, &d0);
        secondary_terms(r1, k, &a1, &b1, &d1);
        const __m256d any = _mm256_or_pd(_mm256_cmp_pd(d0, zero, _CMP_GT_OQ), _mm256_cmp_pd(d1, zero, _CMP_GT_OQ));
        if (_mm256_movemask_pd(any) == 0) continue;
        const quadric& q = sc.quadrics[i];
        secondary_take(r0, q, i, a0, b0, d0);
        secondary_take(r1, q, i, a1, b1, d1);
    }
    secondary_finish(r0, hits, nearest);
    secondary_finish(r1, hits + 4, nearest + 4);
}
#undef AVX2
#endif

// The nearest root in pool order, a later quadric winning a tie: the running
// minimum without a branch on it; the clip planes (which do not depend on the
// minimum) only for a root that would win. Then the sample's answer.
void primary_hit(tracestate& ts, samplenode& s, const float* roots, int stride) {
    const trace_scene& sc = *ts.scene;
    const float wx = s.dirx, wy = s.diry;
    float nearest = search_limit;
    int32_t hit = -1;
    for (int32_t i = 0; i < sc.count; ++i) {
        const float t = roots[i * stride];
        const bool wins = t >= min_distance && !(t > nearest);
        if (!wins) continue;
        const quadric* q = sc.quadrics + i;
        if (q->clip_begin != q->clip_end) {
            auto d = [](const clipplane& c) { return double(c.d); };
            auto nw = [&](const clipplane& c) { return double(c.n.x) * wx + double(c.n.y) * wy + c.n.z; };
            if (!inside_clip_planes(*q, t, d, nw)) continue;
        }
        nearest = t;
        hit = i;
    }
    ts.nearest = nearest;
    if (hit >= 0) {
        s.hitquad = sc.quadrics + hit;
        s.ident = hit + 1;
        s.dist = nearest;
    } else {
        s.hitquad = nullptr;
        s.ident = 0;
        s.litr = s.litg = s.litb = 0;
        s.texu = s.texv = 0;
        s.tex = nullptr;
    }
}

// A sample's answer from the index of the quadric its ray hit (or -1) and the
// distance.
[[maybe_unused]] inline void primary_answer(const trace_scene& sc, samplenode& x, int32_t hit, float nearest) {
    if (hit >= 0) {
        x.hitquad = sc.quadrics + hit;
        x.ident = hit + 1;
        x.dist = nearest;
    } else {
        x.hitquad = nullptr;
        x.ident = 0;
        x.litr = x.litg = x.litb = 0;
        x.texu = x.texv = 0;
        x.tex = nullptr;
    }
}

}  // namespace

void trace_primary(tracestate& ts, samplenode& s) {
    alignas(16) float roots[quadric_pool_capacity + 2];
    primary_roots(*ts.scene, ts.prim_x, ts.prim_y, roots, 1);
    primary_hit(ts, s, roots, 1);
}

void trace_primary(tracestate& ts, samplenode* const* s, int32_t count) {
    int32_t i = 0;
#if defined(__x86_64__)
    if (ts.wide && cpu_has_avx2()) {
        const trace_scene& sc = *ts.scene;
        for (; i + 4 <= count;) {
            int32_t hits[8];
            float nearest[8];
            const int n = i + 8 <= count ? 8 : 4;
            if (n == 8) {
                primary_trace8(sc, s + i, hits, nearest);
            } else {
                primary_trace4(sc, s + i, hits, nearest);
            }
            for (int r = 0; r < n; ++r) primary_answer(sc, *s[i + r], hits[r], nearest[r]);
            ts.nearest = nearest[n - 1];
            i += n;
        }
        if (i < count) {
            // The last one to three rays as four, the last repeated.
            const int rest = count - i;
            samplenode* padded[4];
            for (int r = 0; r < 4; ++r) padded[r] = s[i + std::min(r, rest - 1)];
            int32_t hits[4];
            float nearest[4];
            primary_trace4(sc, padded, hits, nearest);
            for (int r = 0; r < rest; ++r) primary_answer(sc, *s[i + r], hits[r], nearest[r]);
            ts.prim_x = s[count - 1]->dirx;
            ts.prim_y = s[count - 1]->diry;
            ts.nearest = nearest[rest - 1];
            i = count;
        }
    }
#endif
    for (; i < count; ++i) {
        ts.prim_x = s[i]->dirx;
        ts.prim_y = s[i]->diry;
        trace_primary(ts, *s[i]);
    }
}

quadric* intersect_ray(tracestate& ts) {
    const trace_scene& sc = *ts.scene;
    const vec3 o = ts.origin, w = ts.dir;
    // Products of the direction, formed once per ray and stored as floats.
    const __m128d XX = _mm_set1_pd(static_cast<float>(double(w.x) * w.x));
    const __m128d XY = _mm_set1_pd(static_cast<float>(double(w.x) * w.y));
    const __m128d YY = _mm_set1_pd(static_cast<float>(double(w.y) * w.y));
    const __m128d YZ = _mm_set1_pd(static_cast<float>(double(w.y) * w.z));
    const __m128d ZZ = _mm_set1_pd(static_cast<float>(double(w.z) * w.z));
    const __m128d XZ = _mm_set1_pd(static_cast<float>(double(w.x) * w.z));
    const __m128d OX = _mm_set1_pd(o.x), OY = _mm_set1_pd(o.y), OZ = _mm_set1_pd(o.z);
    const __m128d WX = _mm_set1_pd(w.x), WY = _mm_set1_pd(w.y), WZ = _mm_set1_pd(w.z);

    alignas(16) float roots[quadric_pool_capacity + 2];
    for (int32_t i = 0; i < sc.count; i += 2) {
        const quadric_pair& p = sc.pairs[i / 2];
        __m128d a2 = mul(ld(p.sq2x), XX);
        a2 = add(a2, mul(ld(p.sq2y), YY));
        a2 = add(a2, mul(ld(p.sq2z), ZZ));
        a2 = add(a2, mul(ld(p.cross2x), YZ));
        a2 = add(a2, mul(ld(p.cross2y), XZ));
        a2 = add(a2, mul(ld(p.cross2z), XY));
        // The gradient at the origin, as quadric_gradient forms it.
        const __m128d gx = add(add(add(mul(ld(p.sq2x), OX), mul(ld(p.crossz), OY)), mul(ld(p.crossy), OZ)), ld(p.linx));
        const __m128d gy = add(add(add(mul(ld(p.crossz), OX), mul(ld(p.sq2y), OY)), mul(ld(p.crossx), OZ)), ld(p.liny));
        const __m128d gz = add(add(add(mul(ld(p.crossy), OX), mul(ld(p.crossx), OY)), mul(ld(p.sq2z), OZ)), ld(p.linz));
        const __m128d b = add(add(mul(gx, WX), mul(gy, WY)), mul(gz, WZ));
        __m128d c2 = mul(add(gx, ld(p.linx)), OX);
        c2 = add(c2, mul(add(gy, ld(p.liny)), OY));
        c2 = add(c2, mul(add(gz, ld(p.linz)), OZ));
        c2 = add(c2, ld(p.k2));
        chosen_roots(a2, b, c2, roots + i);
    }

    ts.nearest = search_limit;
    quadric* hit = nullptr;
    for (int32_t i = 0; i < sc.count; ++i) {
        const float t = roots[i];
        if (!(t >= min_distance) || t > ts.nearest) continue;
        quadric* q = sc.quadrics + i;
        auto no_d = [&](const clipplane& c) {
            return double(c.n.x) * o.x + double(c.n.y) * o.y + double(c.n.z) * o.z + c.d;
        };
        auto nw = [&](const clipplane& c) { return double(c.n.x) * w.x + double(c.n.y) * w.y + double(c.n.z) * w.z; };
        if (!inside_clip_planes(*q, t, no_d, nw)) continue;
        ts.nearest = t;
        hit = q;
    }
    return hit;
}

void intersect_rays(tracestate& ts, const vec3* origin, const vec3* dir, int32_t count, quadric** hit,
                    float* nearest) {
    int32_t i = 0;
#if defined(__x86_64__)
    if (ts.wide && cpu_has_avx2()) {
        const trace_scene& sc = *ts.scene;
        for (; i + 4 <= count;) {
            int32_t h[8];
            const int n = i + 8 <= count ? 8 : 4;
            if (n == 8) {
                secondary_trace8(sc, origin + i, dir + i, h, nearest + i);
            } else {
                secondary_trace4(sc, origin + i, dir + i, h, nearest + i);
            }
            for (int r = 0; r < n; ++r) hit[i + r] = h[r] >= 0 ? sc.quadrics + h[r] : nullptr;
            i += n;
        }
        if (i < count) {
            // The last one to three rays as four, the last repeated.
            const int rest = count - i;
            vec3 o4[4], w4[4];
            for (int r = 0; r < 4; ++r) {
                o4[r] = origin[i + std::min(r, rest - 1)];
                w4[r] = dir[i + std::min(r, rest - 1)];
            }
            int32_t h[4];
            float t4[4];
            secondary_trace4(sc, o4, w4, h, t4);
            for (int r = 0; r < rest; ++r) {
                hit[i + r] = h[r] >= 0 ? sc.quadrics + h[r] : nullptr;
                nearest[i + r] = t4[r];
            }
            ts.nearest = t4[rest - 1];
        }
        return;
    }
#endif
    const vec3 o = ts.origin, w = ts.dir;
    for (; i < count; ++i) {
        ts.origin = origin[i];
        ts.dir = dir[i];
        hit[i] = intersect_ray(ts);
        nearest[i] = ts.nearest;
    }
    ts.origin = o;
    ts.dir = w;
}
