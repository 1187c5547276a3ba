// Both intersections test two quadrics at a time in SSE2 doubles, with the
// same operations in the same order as one quadric at a time, so the roots are
// the same bits; the range and clip tests then run quadric by quadric in pool
// order, as the nearest-hit rule needs.
#include "engine/raytrace/intersect.h"

#include <emmintrin.h>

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

void trace_primary(tracestate& ts, samplenode& s) {
    const trace_scene& sc = *ts.scene;
    const float wx = ts.prim_x, wy = ts.prim_y;
    const float xx = static_cast<float>(double(wx) * wx);
    const float xy = static_cast<float>(double(wx) * wy);
    const float yy = static_cast<float>(double(wy) * wy);
    const __m128d XX = _mm_set1_pd(xx), XY = _mm_set1_pd(xy), YY = _mm_set1_pd(yy);
    const __m128d WX = _mm_set1_pd(wx), WY = _mm_set1_pd(wy);

    // The roots of every quadric first, then the nearest-hit and clip tests
    // quadric by quadric in pool order.
    alignas(16) float roots[quadric_pool_capacity + 2];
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
        chosen_roots(a2, b, ld(p.k2), roots + i);
    }

    // The nearest root in pool order, a later quadric winning a tie: the
    // running minimum without a branch on it; the clip planes (which do not
    // depend on the minimum) only for a root that would win.
    float nearest = search_limit;
    int32_t hit = -1;
    for (int32_t i = 0; i < sc.count; ++i) {
        const float t = roots[i];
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
    s.hitquad = nullptr;
    if (hit >= 0) {
        s.hitquad = sc.quadrics + hit;
        s.ident = hit + 1;
        s.dist = nearest;
    }
    if (!s.hitquad) {
        s.ident = 0;
        s.litr = s.litg = s.litb = 0;
        s.texu = s.texv = 0;
        s.tex = nullptr;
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

void trace_primary(samplenode& s) {
    trace_state.scene = &global_trace_scene();
    trace_primary(trace_state, s);
}

quadric* intersect_ray() {
    trace_state.scene = &global_trace_scene();
    return intersect_ray(trace_state);
}
