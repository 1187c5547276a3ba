/*
 * Shades the points that rays hit and follows mirror reflections recursively. A secondary ray
 * passes through three stages: intersection, shading of the hit, then colour; callers can enter at
 * any stage with the earlier results in hand. At a mirror the last stage re-enters the first one
 * level deeper, so the whole chain works in one trace state and each level overwrites the ray. The
 * scene's fine flag is read at the entry and stays a template argument throughout the recursion.
 */
#include "engine/raytrace/shading.h"

#include <emmintrin.h>

#include <cmath>

#include "engine/raytrace/intersect.h"
#include "engine/raytrace/tracestate.h"
#include "engine/scene/scene.h"

vec3 surface_normal(const quadric& q, vec3 p) {
    gradient g = quadric_gradient(q, p);
    double inv = 1.0 / std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    return {static_cast<float>(g.x * inv), static_cast<float>(g.y * inv), static_cast<float>(g.z * inv)};
}

void add_light_colour_first(int32_t lit[3], const int32_t colour[3], double s, double ll) {
    // _mm_set_pd takes the high lane first, so red lands in q2[0]. Multiplying before dividing
    // matches blue below, so all three channels round alike.
    const __m128d rg = _mm_div_pd(_mm_mul_pd(_mm_set_pd(double(colour[1]), double(colour[0])), _mm_set1_pd(s)),
                                  _mm_set1_pd(ll));
    alignas(16) double q2[2];
    _mm_store_pd(q2, rg);
    lit[0] = add_level(lit[0], ftoi(q2[0]));
    lit[1] = add_level(lit[1], ftoi(q2[1]));
    lit[2] = add_level(lit[2], ftoi(double(colour[2]) * s / ll));
}

void add_lights(const light* lights, const quadric& q, vec3 p, vec3 n, int32_t lit[3], light_order order) {
    int i = 0;
    // Bit i selects lights[i], and the loop ends after the highest set bit: mask 5 tests lights 0
    // and 2.
    for (uint32_t mask = q.light_mask; mask != 0; mask >>= 1, ++i) {
        if (!(mask & 1u)) continue;
        const light& l = lights[i];
        double s, ll;
        if (!light_reaches(l, p, n, &s, &ll)) continue;
        // The orders can differ by a level: colour 10, s = 7, L.L = 10 gives 7 colour first, but
        // the float factor 0.69999999 gives 6.
        if (order == light_order::factor_first) {
            add_light_factor(lit, l.colour, static_cast<float>(s / ll));
        } else {
            add_light_colour_first(lit, l.colour, s, ll);
        }
    }
}

int32_t texture_coord(const clipplane& plane, vec3 p) {
    // 65536 is one texel, so a sum of 196608 selects texel 3.
    return ftoi(double(plane.n.x) * p.x + double(plane.n.y) * p.y + double(plane.n.z) * p.z + plane.d);
}

template <bool Fine>
packedcolor trace_secondary_as(tracestate& ts, int32_t depth) {
    return trace_secondary_hit_as<Fine>(ts, depth, intersect_ray(ts));
}

packedcolor trace_secondary(tracestate& ts, int32_t depth) {
    return ts.scene->fine ? trace_secondary_as<true>(ts, depth) : trace_secondary_as<false>(ts, depth);
}

// The normal is taken at the point already rounded to float, which the wide kernels must repeat to
// give equal bits.
void surface_point_and_normal(const quadric& q, vec3 o, vec3 w, float t, vec3* p, vec3* n) {
    const double td = t;
    *p = {static_cast<float>(o.x + td * w.x), static_cast<float>(o.y + td * w.y), static_cast<float>(o.z + td * w.z)};
    *n = surface_normal(q, *p);
}

void shade_surface_hit(const light* lights, const quadric& q, vec3 o, vec3 w, float t, surface_hit& h) {
    surface_point_and_normal(q, o, w, t, &h.p, &h.n);
    h.lit[0] = q.ambient[0];
    h.lit[1] = q.ambient[1];
    h.lit[2] = q.ambient[2];
    add_lights(lights, q, h.p, h.n, h.lit, light_order::factor_first);
    h.u = texture_coord(q.tex_u, h.p);
    h.v = texture_coord(q.tex_v, h.p);
}

template <bool Fine>
packedcolor trace_secondary_hit_as(tracestate& ts, int32_t depth, quadric* q) {
    // The empty hit is never read, since a null q returns first.
    if (!q) return trace_secondary_shaded_as<Fine>(ts, depth, nullptr, surface_hit{});
    surface_hit h;
    // This must precede the colour stage, which overwrites ts.origin and ts.dir.
    shade_surface_hit(ts.scene->lights, *q, ts.origin, ts.dir, ts.nearest, h);
    return trace_secondary_shaded_as<Fine>(ts, depth, q, h);
}

template <bool Fine>
packedcolor trace_secondary_shaded_as(tracestate& ts, int32_t depth, quadric* q, const surface_hit& h) {
    // The callback runs only after the reflected ray is in ts. With max_depth 3 the chain stops at
    // depth 3.
    return secondary_colour<Fine>(ts, depth, q, h, [&] { return trace_secondary_as<Fine>(ts, depth + 1); });
}

template packedcolor trace_secondary_as<false>(tracestate&, int32_t);
template packedcolor trace_secondary_as<true>(tracestate&, int32_t);
template packedcolor trace_secondary_hit_as<false>(tracestate&, int32_t, quadric*);
template packedcolor trace_secondary_hit_as<true>(tracestate&, int32_t, quadric*);
template packedcolor trace_secondary_shaded_as<false>(tracestate&, int32_t, quadric*, const surface_hit&);
template packedcolor trace_secondary_shaded_as<true>(tracestate&, int32_t, quadric*, const surface_hit&);

packedcolor trace_secondary_hit(tracestate& ts, int32_t depth, quadric* q) {
    return ts.scene->fine ? trace_secondary_hit_as<true>(ts, depth, q) : trace_secondary_hit_as<false>(ts, depth, q);
}

packedcolor trace_secondary_shaded(tracestate& ts, int32_t depth, quadric* q, const surface_hit& h) {
    return ts.scene->fine ? trace_secondary_shaded_as<true>(ts, depth, q, h)
                          : trace_secondary_shaded_as<false>(ts, depth, q, h);
}
