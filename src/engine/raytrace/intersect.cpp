#include "engine/raytrace/intersect.h"

#include <cmath>

#include "engine/raytrace/tracestate.h"

namespace {

constexpr float search_limit = 10000.0f;
// Keeps a reflected ray from hitting the surface it leaves.
constexpr double min_distance = 0.001;

// Products of the ray direction, formed once per ray; stored as floats.
struct dirproducts {
    float xx, xy, yy, yz, zz, xz;
};

// The chosen root of a2/2 t^2 + b t + c2/2 = 0, or NaN when the discriminant is
// not positive (a tangent ray misses). With a2 < 0 this is the far root; the
// other root is never considered.
inline float chosen_root(double a2, double b, double c2) {
    double disc = b * b - a2 * c2;
    if (!(disc > 0)) return NAN;
    return static_cast<float>((-b - std::sqrt(disc)) / a2);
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

}  // namespace

void trace_primary(samplenode& s) {
    tracestate& ts = trace_state;
    const float wx = ts.prim_x, wy = ts.prim_y;
    const float xx = static_cast<float>(double(wx) * wx);
    const float xy = static_cast<float>(double(wx) * wy);
    const float yy = static_cast<float>(double(wy) * wy);

    ts.nearest = search_limit;
    s.hitquad = nullptr;
    for (quadric* q = quadric_pool; q != quadric_pool_end; ++q) {
        // wz = 1: the origin terms vanish, b needs two products, c2 is 2J.
        double a2 = double(q->sq2.x) * xx + double(q->sq2.y) * yy + q->sq2.z + double(q->cross2.x) * wy +
                    double(q->cross2.y) * wx + double(q->cross2.z) * xy;
        double b = double(q->lin.x) * wx + double(q->lin.y) * wy + q->lin.z;
        float t = chosen_root(a2, b, q->k2);
        if (!(t >= min_distance) || t > ts.nearest) continue;
        auto d = [](const clipplane& p) { return double(p.d); };
        auto nw = [&](const clipplane& p) { return double(p.n.x) * wx + double(p.n.y) * wy + p.n.z; };
        if (!inside_clip_planes(*q, t, d, nw)) continue;
        ts.nearest = t;
        s.hitquad = q;
        s.ident = quadric_id(q);
        s.dist = t;
    }
    if (!s.hitquad) {
        s.ident = 0;
        s.litr = s.litg = s.litb = 0;
        s.texu = s.texv = 0;
        s.tex = nullptr;
    }
}

quadric* intersect_ray() {
    tracestate& ts = trace_state;
    const vec3 o = ts.origin, w = ts.dir;
    const dirproducts m = {static_cast<float>(double(w.x) * w.x), static_cast<float>(double(w.x) * w.y),
                           static_cast<float>(double(w.y) * w.y), static_cast<float>(double(w.y) * w.z),
                           static_cast<float>(double(w.z) * w.z), static_cast<float>(double(w.x) * w.z)};

    ts.nearest = search_limit;
    quadric* hit = nullptr;
    for (quadric* q = quadric_pool; q != quadric_pool_end; ++q) {
        double a2 = double(q->sq2.x) * m.xx + double(q->sq2.y) * m.yy + double(q->sq2.z) * m.zz +
                    double(q->cross2.x) * m.yz + double(q->cross2.y) * m.xz + double(q->cross2.z) * m.xy;
        gradient g = quadric_gradient(*q, o);
        double b = g.x * w.x + g.y * w.y + g.z * w.z;
        double c2 = (g.x + q->lin.x) * o.x + (g.y + q->lin.y) * o.y + (g.z + q->lin.z) * o.z + q->k2;
        float t = chosen_root(a2, b, c2);
        if (!(t >= min_distance) || t > ts.nearest) continue;
        auto no_d = [&](const clipplane& p) { return double(p.n.x) * o.x + double(p.n.y) * o.y + double(p.n.z) * o.z + p.d; };
        auto nw = [&](const clipplane& p) { return double(p.n.x) * w.x + double(p.n.y) * w.y + double(p.n.z) * w.z; };
        if (!inside_clip_planes(*q, t, no_d, nw)) continue;
        ts.nearest = t;
        hit = q;
    }
    return hit;
}
