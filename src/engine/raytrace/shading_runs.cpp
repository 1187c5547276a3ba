// Shading kernels on runs of samples; see shading_runs.h.
#include "engine/raytrace/shading_runs.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "engine/raytrace/intersect.h"
#include "engine/support/cpu_features.h"

namespace {

// The plain forms take hit points and normals two samples at a time in SSE2
// doubles (the same operations as surface_normal).
void hit_points_and_normals(const quadric& q, samplenode* const* s, int count, vec3* p, vec3* n) {
    const __m128d sq2x = _mm_set1_pd(q.sq2.x), sq2y = _mm_set1_pd(q.sq2.y), sq2z = _mm_set1_pd(q.sq2.z);
    const __m128d cx = _mm_set1_pd(q.cross.x), cy = _mm_set1_pd(q.cross.y), cz = _mm_set1_pd(q.cross.z);
    const __m128d lx = _mm_set1_pd(q.lin.x), ly = _mm_set1_pd(q.lin.y), lz = _mm_set1_pd(q.lin.z);
    const __m128d one = _mm_set1_pd(1.0);
    auto mul = [](__m128d a, __m128d b) { return _mm_mul_pd(a, b); };
    auto add = [](__m128d a, __m128d b) { return _mm_add_pd(a, b); };
    auto widen = [](__m128 f) { return _mm_cvtps_pd(f); };
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const samplenode& a = *s[i];
        const samplenode& b = *s[i + 1];
        const __m128d t = _mm_set_pd(b.dist, a.dist);
        // The hit point, rounded to float: t * dirx, t * diry, and t itself.
        const __m128 fx = _mm_cvtpd_ps(mul(t, _mm_set_pd(b.dirx, a.dirx)));
        const __m128 fy = _mm_cvtpd_ps(mul(t, _mm_set_pd(b.diry, a.diry)));
        const __m128d px = widen(fx), py = widen(fy), pz = t;
        const __m128d gx = add(add(add(mul(sq2x, px), mul(cz, py)), mul(cy, pz)), lx);
        const __m128d gy = add(add(add(mul(cz, px), mul(sq2y, py)), mul(cx, pz)), ly);
        const __m128d gz = add(add(add(mul(cy, px), mul(cx, py)), mul(sq2z, pz)), lz);
        const __m128d inv = _mm_div_pd(one, _mm_sqrt_pd(add(add(mul(gx, gx), mul(gy, gy)), mul(gz, gz))));
        alignas(16) float nx[4], ny[4], nz[4], qx[4], qy[4];
        _mm_store_ps(nx, _mm_cvtpd_ps(mul(gx, inv)));
        _mm_store_ps(ny, _mm_cvtpd_ps(mul(gy, inv)));
        _mm_store_ps(nz, _mm_cvtpd_ps(mul(gz, inv)));
        _mm_store_ps(qx, fx);
        _mm_store_ps(qy, fy);
        p[i] = {qx[0], qy[0], a.dist};
        p[i + 1] = {qx[1], qy[1], b.dist};
        n[i] = {nx[0], ny[0], nz[0]};
        n[i + 1] = {nx[1], ny[1], nz[1]};
    }
    for (; i < count; ++i) {
        const double t = s[i]->dist;
        p[i] = {static_cast<float>(t * s[i]->dirx), static_cast<float>(t * s[i]->diry), s[i]->dist};
        n[i] = surface_normal(q, p[i]);
    }
}

// Light levels and texture coordinates of a run, as add_lights
// (colour first) and texture_coord give them sample by sample.
void light_and_texture_plain(const trace_scene& sc, const quadric& q, int count, const vec3* p, const vec3* n,
                             int32_t (*lit)[3], int32_t* u, int32_t* v) {
    for (int k = 0; k < count; ++k) {
        lit[k][0] = q.ambient[0];
        lit[k][1] = q.ambient[1];
        lit[k][2] = q.ambient[2];
        add_lights(sc.lights, q, p[k], n[k], lit[k], light_order::colour_first);
        u[k] = texture_coord(q.tex_u, p[k]);
        v[k] = texture_coord(q.tex_v, p[k]);
    }
}

// One secondary hit as shade_surface_hit gives it; without `lit` only the
// point and the normal.
void surface_hit_plain(const light* lights, const quadric& q, vec3 o, vec3 w, float t, surface_hit& h, bool lit) {
    if (lit) {
        shade_surface_hit(lights, q, o, w, t, h);
        return;
    }
    surface_point_and_normal(q, o, w, t, &h.p, &h.n);
}

// The AVX2 forms: x86-64 only (the processor is asked at run time).
#if defined(__x86_64__)
static_assert(offsetof(samplenode, dist) == offsetof(samplenode, pixel) + 4 &&
                  offsetof(samplenode, dirx) == offsetof(samplenode, dist) + 4 &&
                  offsetof(samplenode, diry) == offsetof(samplenode, dirx) + 4,
              "pixel, dist, dirx and diry load together");
static_assert(sizeof(vec3) == 3 * sizeof(float), "vec3 arrays are runs of floats");
#define AVX2 __attribute__((target("avx2"), always_inline)) inline
// ftoi on four lanes: the processor's 32-bit truncation is the same wherever
// the value lies strictly between -2^31 - 1 and 2^31; a lane outside (or NaN)
// takes the scalar ftoi.
AVX2 __m128i ftoi4(__m256d x) {
    const __m256d lo = _mm256_set1_pd(-2147483649.0), hi = _mm256_set1_pd(2147483648.0);
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(x, lo, _CMP_GT_OQ), _mm256_cmp_pd(x, hi, _CMP_LT_OQ));
    if (_mm256_movemask_pd(inside) == 15) return _mm256_cvttpd_epi32(x);
    alignas(32) double d[4];
    alignas(16) int32_t r[4];
    _mm256_store_pd(d, x);
    for (int i = 0; i < 4; ++i) r[i] = ftoi(d[i]);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(r));
}
// The light levels that three channels' values add, as ftoi4 on each: the
// processor's truncation gives the integer indefinite (-2^31) to every lane
// it cannot convert, and only then (or for a true -2^31) do the lanes go one
// by one.
AVX2 void add_ftoi4x3(__m128i level[3], __m256d r, __m256d g, __m256d b) {
    const __m128i tr = _mm256_cvttpd_epi32(r), tg = _mm256_cvttpd_epi32(g), tb = _mm256_cvttpd_epi32(b);
    const __m128i indefinite = _mm_set1_epi32(INT32_MIN);
    const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(tr, indefinite), _mm_cmpeq_epi32(tg, indefinite)),
                                     _mm_cmpeq_epi32(tb, indefinite));
    if (_mm_movemask_epi8(odd) == 0) {
        level[0] = _mm_add_epi32(level[0], tr);
        level[1] = _mm_add_epi32(level[1], tg);
        level[2] = _mm_add_epi32(level[2], tb);
        return;
    }
    level[0] = _mm_add_epi32(level[0], ftoi4(r));
    level[1] = _mm_add_epi32(level[1], ftoi4(g));
    level[2] = _mm_add_epi32(level[2], ftoi4(b));
}
AVX2 __m256d widen4(float a, float b, float c, float d) { return _mm256_cvtps_pd(_mm_setr_ps(a, b, c, d)); }
// ((e + f) + g) + h, left to right as the scalar forms add.
AVX2 __m256d sum4(__m256d e, __m256d f, __m256d g, __m256d h) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(e, f), g), h);
}
// The unit normal of q at four points, as surface_normal forms it, in floats.
struct normal4 {
    __m128 x, y, z;
};
AVX2 normal4 unit_normal4(const quadric& q, __m256d px, __m256d py, __m256d pz) {
    const __m256d sq2x = _mm256_set1_pd(q.sq2.x), sq2y = _mm256_set1_pd(q.sq2.y), sq2z = _mm256_set1_pd(q.sq2.z);
    const __m256d cx = _mm256_set1_pd(q.cross.x), cy = _mm256_set1_pd(q.cross.y), cz = _mm256_set1_pd(q.cross.z);
    const __m256d lx = _mm256_set1_pd(q.lin.x), ly = _mm256_set1_pd(q.lin.y), lz = _mm256_set1_pd(q.lin.z);
    const __m256d gx = sum4(_mm256_mul_pd(sq2x, px), _mm256_mul_pd(cz, py), _mm256_mul_pd(cy, pz), lx);
    const __m256d gy = sum4(_mm256_mul_pd(cz, px), _mm256_mul_pd(sq2y, py), _mm256_mul_pd(cx, pz), ly);
    const __m256d gz = sum4(_mm256_mul_pd(cy, px), _mm256_mul_pd(cx, py), _mm256_mul_pd(sq2z, pz), lz);
    const __m256d inv = _mm256_div_pd(
        _mm256_set1_pd(1.0),
        _mm256_sqrt_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(gx, gx), _mm256_mul_pd(gy, gy)), _mm256_mul_pd(gz, gz))));
    return {_mm256_cvtpd_ps(_mm256_mul_pd(gx, inv)), _mm256_cvtpd_ps(_mm256_mul_pd(gy, inv)),
            _mm256_cvtpd_ps(_mm256_mul_pd(gz, inv))};
}
// A texture coordinate plane at four points: ftoi(n . p + d).
AVX2 __m128i plane_coord(const clipplane& pl, __m256d px, __m256d py, __m256d pz) {
    return ftoi4(sum4(_mm256_mul_pd(_mm256_set1_pd(pl.n.x), px), _mm256_mul_pd(_mm256_set1_pd(pl.n.y), py),
                      _mm256_mul_pd(_mm256_set1_pd(pl.n.z), pz), _mm256_set1_pd(pl.d)));
}
// Four consecutive vec3 (twelve floats) as their x, y and z lanes, and back:
// shuffles in place of a load or a store per float.
AVX2 void load_xyz4(const vec3* v, __m128* x, __m128* y, __m128* z) {
    const float* f = &v->x;
    const __m128 a = _mm_loadu_ps(f), b = _mm_loadu_ps(f + 4), c = _mm_loadu_ps(f + 8);
    // a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3
    *x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    *y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                        _MM_SHUFFLE(2, 0, 2, 0));
    *z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)),
                        _MM_SHUFFLE(2, 0, 2, 0));
}
AVX2 void store_xyz4(float* f, __m128 x, __m128 y, __m128 z) {
    const __m128 lo = _mm_unpacklo_ps(x, y), hi = _mm_unpackhi_ps(x, y);  // x0 y0 x1 y1, x2 y2 x3 y3
    _mm_storeu_ps(f, _mm_shuffle_ps(lo, _mm_shuffle_ps(z, lo, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(f + 4, _mm_shuffle_ps(_mm_shuffle_ps(lo, z, _MM_SHUFFLE(1, 1, 3, 3)), hi, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(f + 8, _mm_shuffle_ps(_mm_shuffle_ps(z, hi, _MM_SHUFFLE(2, 2, 2, 2)),
                                        _mm_shuffle_ps(hi, z, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
}
AVX2 void store_xyz4(vec3* v, __m128 x, __m128 y, __m128 z) { store_xyz4(&v->x, x, y, z); }
AVX2 void store_levels4(int32_t (*lit)[3], __m128i r, __m128i g, __m128i b) {
    store_xyz4(reinterpret_cast<float*>(&lit[0][0]), _mm_castsi128_ps(r), _mm_castsi128_ps(g), _mm_castsi128_ps(b));
}
#undef AVX2

// The same four samples at a time: one sample to a lane, every operation of
// the scalar form in the same order on each lane. A light that does not face
// a lane's point (s not above 0) adds nothing to that lane.
__attribute__((target("avx2"))) void light_and_texture_avx2(const trace_scene& sc, const quadric& q, int count,
                                                              const vec3* p, const vec3* n, int32_t (*lit)[3],
                                                              int32_t* u, int32_t* v) {
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        __m128 fpx, fpy, fpz, fnx, fny, fnz;
        load_xyz4(p + k, &fpx, &fpy, &fpz);
        load_xyz4(n + k, &fnx, &fny, &fnz);
        const __m256d px = _mm256_cvtps_pd(fpx), py = _mm256_cvtps_pd(fpy), pz = _mm256_cvtps_pd(fpz);
        const __m256d nx = _mm256_cvtps_pd(fnx), ny = _mm256_cvtps_pd(fny), nz = _mm256_cvtps_pd(fnz);
        __m128i level[3];
        for (int c = 0; c < 3; ++c) level[c] = _mm_set1_epi32(q.ambient[c]);
        int i = 0;
        for (uint32_t mask = q.light_mask; mask != 0; mask >>= 1, ++i) {
            if (!(mask & 1u)) continue;
            const light& l = sc.lights[i];
            const __m256d lx = _mm256_sub_pd(_mm256_set1_pd(l.position.x), px);
            const __m256d ly = _mm256_sub_pd(_mm256_set1_pd(l.position.y), py);
            const __m256d lz = _mm256_sub_pd(_mm256_set1_pd(l.position.z), pz);
            const __m256d sv = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(nx, lx), _mm256_mul_pd(ny, ly)),
                                             _mm256_mul_pd(nz, lz));
            const __m256d faces = _mm256_cmp_pd(sv, _mm256_setzero_pd(), _CMP_GT_OQ);
            const int facing = _mm256_movemask_pd(faces);
            if (facing == 0) continue;
            const __m256d ll = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(lx, lx), _mm256_mul_pd(ly, ly)),
                                             _mm256_mul_pd(lz, lz));
            // Lanes that do not face the light divide a zero by one: the
            // colour (an integer) times +0 is a zero, whose ftoi adds nothing.
            const __m256d s_used = _mm256_and_pd(sv, faces);
            const __m256d ll_used = _mm256_blendv_pd(_mm256_set1_pd(1.0), ll, faces);
            __m256d q4[3];
            for (int c = 0; c < 3; ++c)
                q4[c] = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(double(l.colour[c])), s_used), ll_used);
            add_ftoi4x3(level, q4[0], q4[1], q4[2]);
        }
        store_levels4(lit + k, level[0], level[1], level[2]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + k), plane_coord(q.tex_u, px, py, pz));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + k), plane_coord(q.tex_v, px, py, pz));
    }
    if (k < count) light_and_texture_plain(sc, q, count - k, p + k, n + k, lit + k, u + k, v + k);
}

// The point o + t w (rounded to float) and the normal there, as
// shade_surface_hit forms them, of four secondary hits on q.
struct surface_geometry4 {
    __m128 fx, fy, fz;     // the point
    __m128 fnx, fny, fnz;  // the normal
};
__attribute__((target("avx2"), always_inline)) inline surface_geometry4 secondary_geometry4(
    const quadric& q, const int* which, const vec3* o, const vec3* w, const float* t) {
    const int a = which[0], b = which[1], c = which[2], d = which[3];
    const __m256d T = widen4(t[a], t[b], t[c], t[d]);
    surface_geometry4 g;
    g.fx = _mm256_cvtpd_ps(_mm256_add_pd(widen4(o[a].x, o[b].x, o[c].x, o[d].x),
                                         _mm256_mul_pd(T, widen4(w[a].x, w[b].x, w[c].x, w[d].x))));
    g.fy = _mm256_cvtpd_ps(_mm256_add_pd(widen4(o[a].y, o[b].y, o[c].y, o[d].y),
                                         _mm256_mul_pd(T, widen4(w[a].y, w[b].y, w[c].y, w[d].y))));
    g.fz = _mm256_cvtpd_ps(_mm256_add_pd(widen4(o[a].z, o[b].z, o[c].z, o[d].z),
                                         _mm256_mul_pd(T, widen4(w[a].z, w[b].z, w[c].z, w[d].z))));
    const normal4 n = unit_normal4(q, _mm256_cvtps_pd(g.fx), _mm256_cvtps_pd(g.fy), _mm256_cvtps_pd(g.fz));
    g.fnx = n.x;
    g.fny = n.y;
    g.fnz = n.z;
    return g;
}

__attribute__((target("avx2"), always_inline)) inline void store_geometry(const surface_geometry4& g,
                                                                         const int* which, surface_hit* out) {
    alignas(16) float ps[3][4], ns[3][4];
    _mm_store_ps(ps[0], g.fx);
    _mm_store_ps(ps[1], g.fy);
    _mm_store_ps(ps[2], g.fz);
    _mm_store_ps(ns[0], g.fnx);
    _mm_store_ps(ns[1], g.fny);
    _mm_store_ps(ns[2], g.fnz);
    for (int r = 0; r < 4; ++r) {
        surface_hit& h = out[which[r]];
        h.p = {ps[0][r], ps[1][r], ps[2][r]};
        h.n = {ns[0][r], ns[1][r], ns[2][r]};
    }
}

// shade_surface_hit for secondary hits on one quadric, four at a time: hit
// point, normal, lights (factor first), texture coordinates, each lane as the
// scalar form computes it. Without `lit` only the points and normals.
__attribute__((target("avx2"))) void surface_hits_avx2(const light* lights, const quadric& q, int count,
                                                         const int* which, const vec3* o, const vec3* w,
                                                         const float* t, surface_hit* out, bool lit) {
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const surface_geometry4 g = secondary_geometry4(q, which + k, o, w, t);
        store_geometry(g, which + k, out);
        if (!lit) continue;
        const __m256d px = _mm256_cvtps_pd(g.fx), py = _mm256_cvtps_pd(g.fy), pz = _mm256_cvtps_pd(g.fz);
        const __m256d nx = _mm256_cvtps_pd(g.fnx), ny = _mm256_cvtps_pd(g.fny), nz = _mm256_cvtps_pd(g.fnz);
        __m128i level[3];
        for (int ch = 0; ch < 3; ++ch) level[ch] = _mm_set1_epi32(q.ambient[ch]);
        int i = 0;
        for (uint32_t mask = q.light_mask; mask != 0; mask >>= 1, ++i) {
            if (!(mask & 1u)) continue;
            const light& l = lights[i];
            const __m256d lx = _mm256_sub_pd(_mm256_set1_pd(l.position.x), px);
            const __m256d ly = _mm256_sub_pd(_mm256_set1_pd(l.position.y), py);
            const __m256d lz = _mm256_sub_pd(_mm256_set1_pd(l.position.z), pz);
            const __m256d sv = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(nx, lx), _mm256_mul_pd(ny, ly)),
                                             _mm256_mul_pd(nz, lz));
            const __m256d faces = _mm256_cmp_pd(sv, _mm256_setzero_pd(), _CMP_GT_OQ);
            if (_mm256_movemask_pd(faces) == 0) continue;
            const __m256d ll = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(lx, lx), _mm256_mul_pd(ly, ly)),
                                             _mm256_mul_pd(lz, lz));
            const __m256d s_used = _mm256_and_pd(sv, faces);
            const __m256d ll_used = _mm256_blendv_pd(_mm256_set1_pd(1.0), ll, faces);
            // k = s / L.L as a float (+0 where the lane does not face the
            // light, which adds nothing).
            const __m256d kf = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(s_used, ll_used)));
            add_ftoi4x3(level, _mm256_mul_pd(_mm256_set1_pd(double(l.colour[0])), kf),
                        _mm256_mul_pd(_mm256_set1_pd(double(l.colour[1])), kf),
                        _mm256_mul_pd(_mm256_set1_pd(double(l.colour[2])), kf));
        }
        alignas(16) int32_t lv[3][4], us[4], vs[4];
        for (int ch = 0; ch < 3; ++ch) _mm_store_si128(reinterpret_cast<__m128i*>(lv[ch]), level[ch]);
        _mm_store_si128(reinterpret_cast<__m128i*>(us), plane_coord(q.tex_u, px, py, pz));
        _mm_store_si128(reinterpret_cast<__m128i*>(vs), plane_coord(q.tex_v, px, py, pz));
        for (int r = 0; r < 4; ++r) {
            surface_hit& h = out[which[k + r]];
            h.lit[0] = lv[0][r];
            h.lit[1] = lv[1][r];
            h.lit[2] = lv[2][r];
            h.u = us[r];
            h.v = vs[r];
        }
    }
    for (; k < count; ++k) surface_hit_plain(lights, q, o[which[k]], w[which[k]], t[which[k]], out[which[k]], lit);
}
#endif

// The hits of count reflected rays, grouped by the quadric they hit.
void surface_hits(const trace_scene& sc, int count, const vec3* o, const vec3* w, quadric* const* hit,
                  const float* t, surface_hit* out, [[maybe_unused]] bool wide, bool lit) {
    const quadric* group_of[shading_run_length];
    int members[shading_run_length][shading_run_length], sizes[shading_run_length];
    int groups = 0;
    for (int k = 0; k < count; ++k) {
        if (!hit[k]) continue;
        int g = 0;
        while (g < groups && group_of[g] != hit[k]) ++g;
        if (g == groups) {
            group_of[groups] = hit[k];
            sizes[groups++] = 0;
        }
        members[g][sizes[g]++] = k;
    }
    for (int g = 0; g < groups; ++g) {
#if defined(__x86_64__)
        if (wide) {
            surface_hits_avx2(sc.lights, *group_of[g], sizes[g], members[g], o, w, t, out, lit);
            continue;
        }
#endif
        for (int m = 0; m < sizes[g]; ++m) {
            const int a = members[g][m];
            surface_hit_plain(sc.lights, *group_of[g], o[a], w[a], t[a], out[a], lit);
        }
    }
}

#if defined(__x86_64__)
// hit_points_and_normals four samples at a time.
__attribute__((target("avx2"))) void hit_points_and_normals_avx2(const quadric& q, samplenode* const* s, int count,
                                                                   vec3* p, vec3* n) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // Each sample's pixel, dist, dirx and diry in one load, four samples
        // turned into those four lanes.
        __m128 r0 = _mm_loadu_ps(reinterpret_cast<const float*>(&s[i]->pixel));
        __m128 r1 = _mm_loadu_ps(reinterpret_cast<const float*>(&s[i + 1]->pixel));
        __m128 r2 = _mm_loadu_ps(reinterpret_cast<const float*>(&s[i + 2]->pixel));
        __m128 r3 = _mm_loadu_ps(reinterpret_cast<const float*>(&s[i + 3]->pixel));
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 dist = r1;
        const __m256d t = _mm256_cvtps_pd(dist);
        // The hit point, rounded to float: t * dirx, t * diry, and t itself.
        const __m128 fx = _mm256_cvtpd_ps(_mm256_mul_pd(t, _mm256_cvtps_pd(r2)));
        const __m128 fy = _mm256_cvtpd_ps(_mm256_mul_pd(t, _mm256_cvtps_pd(r3)));
        const normal4 g = unit_normal4(q, _mm256_cvtps_pd(fx), _mm256_cvtps_pd(fy), t);
        store_xyz4(p + i, fx, fy, dist);
        store_xyz4(n + i, g.x, g.y, g.z);
    }
    if (i < count) hit_points_and_normals(q, s + i, count - i, p + i, n + i);
}
#endif

}  // namespace

bool shading_runs_wide(const tracestate& ts) { return ts.wide && cpu_has_avx2(); }

void run_hit_points_and_normals(const tracestate& ts, const quadric& q, samplenode* const* s, int count, vec3* p,
                                vec3* n) {
#if defined(__x86_64__)
    if (shading_runs_wide(ts)) {
        hit_points_and_normals_avx2(q, s, count, p, n);
        return;
    }
#endif
    hit_points_and_normals(q, s, count, p, n);
}

void run_light_and_texture(const tracestate& ts, const quadric& q, int count, const vec3* p, const vec3* n,
                           int32_t (*lit)[3], int32_t* u, int32_t* v) {
    const trace_scene& sc = *ts.scene;
#if defined(__x86_64__)
    if (shading_runs_wide(ts)) {
        light_and_texture_avx2(sc, q, count, p, n, lit, u, v);
        return;
    }
#endif
    light_and_texture_plain(sc, q, count, p, n, lit, u, v);
}

int trace_reflections(tracestate& ts, int count, const vec3* o, const vec3* w, bool lit,
                      reflected_rays (&levels)[reflection_levels]) {
    const bool wide = shading_runs_wide(ts);
    reflected_rays& first = levels[0];
    first.count = count;
    for (int k = 0; k < count; ++k) {
        first.from[k] = k;
        first.o[k] = o[k];
        first.w[k] = w[k];
    }
    int filled = 0;
    for (int d = 1; d <= reflection_levels; ++d) {
        reflected_rays& l = levels[d - 1];
        intersect_rays(ts, l.o, l.w, l.count, l.hit, l.t);
        surface_hits(*ts.scene, l.count, l.o, l.w, l.hit, l.t, l.h, wide, lit);
        filled = d;
        const bool deeper = static_cast<float>(d) < ts.max_depth;
        reflected_rays* next = d < reflection_levels ? &levels[d] : nullptr;
        if (next) next->count = 0;
        for (int j = 0; j < l.count; ++j) {
            l.next[j] = not_traced;
            if (!next || !deeper || !l.hit[j] || l.hit[j]->reflective == 0) continue;
            const int m = next->count++;
            l.next[j] = m;
            next->from[m] = j;
            next->o[m] = l.h[j].p;
            next->w[m] = reflect_direction(l.w[j], l.h[j].n);
        }
        if (!next || next->count == 0) break;
    }
    return filled;
}

void take_primary_run(tracestate& ts, const quadric& q, samplenode*& next, bool lit, primary_run& run) {
    run.count = 0;
    for (; next && run.count < shading_run_length; next = next->link) run.s[run.count++] = next;
    run_hit_points_and_normals(ts, q, run.s, run.count, run.points, run.normals);
    run.reflects = ts.max_depth > 0 && q.reflective != 0;
    if (!run.reflects) return;
    for (int k = 0; k < run.count; ++k)
        run.dirs[k] = reflect_direction({run.s[k]->dirx, run.s[k]->diry, 1.0f}, run.normals[k]);
    trace_reflections(ts, run.count, run.points, run.dirs, lit, run.levels);
}
