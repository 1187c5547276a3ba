#pragma once
// Shading of hit points (normal, point lights, planar texture mapping, texel)
// and the reflected rays that mirrors send out.
#include <cstdint>

#include "engine/raytrace/tracestate.h"
#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"
#include "engine/texture/texture.h"
#include "engine/types/packedcolor.h"

// Texel of t at 16.16 coordinates (u, v): bits 16-23 of v pick the row, of u the
// column, so coordinates wrap every 256 texels (u = -1 is column 255). Shading,
// and the sampler when it re-textures interpolated pixels.
inline uint8_t texel_at(const texture* t, int32_t u, int32_t v) {
    return t->texel[((v >> 16) & 255) * texture_size + ((u >> 16) & 255)];
}

// Unit surface normal of q at p: the gradient times one reciprocal square root,
// pointing to where Q grows (never turned towards the viewer). A vanishing
// gradient gives NaNs, which light no point and reflect into nothing.
vec3 surface_normal(const quadric& q, vec3 p);

// How a light's contribution colour * s / (L.L) is rounded: secondary rays form
// k = s / (L.L) as a float first, primary samples multiply the colour by s first.
enum class light_order { factor_first, colour_first };

// Light levels add with 32-bit wrap-around (ftoi may return any word).
inline int32_t add_level(int32_t level, int32_t contribution) {
    return static_cast<int32_t>(static_cast<uint32_t>(level) + static_cast<uint32_t>(contribution));
}

// Whether light l reaches the surface at p with normal n, and how: s = n . L
// and L . L with L = position - p (not normalised), in double. Only s > 0 counts.
inline bool light_reaches(const light& l, vec3 p, vec3 n, double* s, double* ll) {
    const double lx = double(l.position.x) - p.x, ly = double(l.position.y) - p.y, lz = double(l.position.z) - p.z;
    *s = n.x * lx + n.y * ly + n.z * lz;
    if (!(*s > 0)) return false;
    *ll = lx * lx + ly * ly + lz * lz;
    return true;
}

// A primary sample's light: ftoi(colour * s / L.L) per channel, red and green
// in one SSE2 division.
void add_light_colour_first(int32_t lit[3], const int32_t colour[3], double s, double ll);

// A secondary ray's light: ftoi(colour * k) per channel, k = s / L.L as a float.
inline void add_light_factor(int32_t lit[3], const int32_t colour[3], float k) {
    for (int c = 0; c < 3; ++c) lit[c] = add_level(lit[c], ftoi(double(colour[c]) * k));
}

// ((path_id << 5) + id) ^ (path_id >> 5): the bits shifted past bit 31 drop, the
// sum wraps, the right shift propagates the sign.
inline int32_t mix_path(int32_t path_id, int32_t id) {
    uint32_t mixed = (static_cast<uint32_t>(path_id) << 5) + static_cast<uint32_t>(id);
    return static_cast<int32_t>(mixed ^ static_cast<uint32_t>(path_id >> 5));
}

// Adds to lit (red, green, blue levels, started at q's ambient by the caller)
// every light of `lights` that q's light_mask selects and that the surface at p
// with normal n faces. Secondary and batch shading, once per hit point.
void add_lights(const light* lights, const quadric& q, vec3 p, vec3 n, int32_t lit[3], light_order order);

// 16.16 texture coordinate of the mapping plane at p.
int32_t texture_coord(const clipplane& plane, vec3 p);

// A reflected ray one at a time: batch shading traces the reflections of a run
// of samples level by level (shading_runs.h) and goes on with this one beyond
// the levels it batches; tests hold the batches against it. Traces the ray in
// ts (origin, dir; path_id and last_texture describe the path so far) and
// returns the colour seen along it, its own reflections included, up to
// ts.max_depth. depth is 1 for the first reflected ray. Afterwards last_u,
// last_v, last_light, last_texture and path_id describe the chain's last ray
// (0x8000, 0x8000 and no light if it missed); origin, dir and nearest hold
// working values.
packedcolor trace_secondary(tracestate& ts, int32_t depth);

// trace_secondary once the ray in ts has been intersected: q is what it hit
// (or null) and ts.nearest the distance.
packedcolor trace_secondary_hit(tracestate& ts, int32_t depth, quadric* q);

// What a secondary ray's hit on a surface gives before its colour: the hit
// point o + t w, the normal, the light levels (ambient plus the lights, factor
// first) and the texture coordinates.
struct surface_hit {
    vec3 p, n;
    int32_t lit[3];
    int32_t u, v;
};
void shade_surface_hit(const light* lights, const quadric& q, vec3 o, vec3 w, float t, surface_hit& h);
// Only its point and normal.
void surface_point_and_normal(const quadric& q, vec3 o, vec3 w, float t, vec3* p, vec3* n);

// trace_secondary_hit with the hit already shaded (h as shade_surface_hit
// gives it; ignored when q is null). Batch shading shades the first reflected
// rays' hits of a run of samples together.
packedcolor trace_secondary_shaded(tracestate& ts, int32_t depth, quadric* q, const surface_hit& h);

// The mirror image of direction w at a surface with unit normal n, as every
// reflected ray after the first is turned (w - 2 (w . n) n in double).
inline vec3 reflect_direction(vec3 w, vec3 n) {
    const double wn = double(w.x) * n.x + double(w.y) * n.y + double(w.z) * n.z;
    return {static_cast<float>(w.x - 2 * wn * n.x), static_cast<float>(w.y - 2 * wn * n.y),
            static_cast<float>(w.z - 2 * wn * n.z)};
}

// trace_secondary_shaded with what lies beyond a mirror from deeper(), which
// is called with ts.origin and ts.dir set to the reflected ray when the depth
// allows another (batch shading has traced the deeper rays of a run already).
template <class Deeper>
packedcolor secondary_colour(tracestate& ts, int32_t depth, quadric* q, const surface_hit& h, Deeper deeper) {
    if (!q) {
        ts.last_u = ts.last_v = 0x8000;
        ts.last_light[0] = ts.last_light[1] = ts.last_light[2] = 0;
        return 0;
    }
    ts.path_id = mix_path(ts.path_id, quadric_id(*ts.scene, q));
    const vec3 w = ts.dir;
    const vec3 p = h.p, n = h.n;
    ts.origin = p;
    const packedcolor own = lit_texel(texel_at(q->texture, h.u, h.v), h.lit[0], h.lit[1], h.lit[2], 0);
    ts.last_light[0] = h.lit[0];
    ts.last_light[1] = h.lit[1];
    ts.last_light[2] = h.lit[2];
    ts.last_u = h.u;
    ts.last_v = h.v;
    ts.last_texture = q->texture;

    if (static_cast<float>(depth) < ts.max_depth && q->reflective != 0) {
        ts.dir = reflect_direction(w, n);
        return color_add(own, deeper());
    }
    return own;
}
