#include "engine/raytrace/batch_shading.h"

#include <emmintrin.h>

#include "engine/raytrace/intersect.h"
#include "engine/raytrace/shading.h"

namespace {

// Samples are shaded in runs of this many from one list: first all their hit
// points and normals, two at a time in SSE2 doubles (the same operations as
// surface_normal), then the rest sample by sample.
constexpr int run_length = 16;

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

}  // namespace

// Primary samples are lit like secondary hits except: the hit point comes from
// the stored distance, the colour is packed with bias 768 (rounded, where a
// secondary ray truncates), a light's colour is multiplied by s before the
// division, and the sample counts as depth 0 against max_depth.
void shade_samples(tracestate& ts, samplenode** heads) {
    const trace_scene& sc = *ts.scene;
    for (int32_t i = 0; i < sc.count; ++i) {
        const quadric* q = sc.quadrics + i;
        const int32_t id = i + 1;
        samplenode* run[run_length];
        vec3 points[run_length], normals[run_length];
        for (samplenode* next = heads[i]; next;) {
            int count = 0;
            for (; next && count < run_length; next = next->link) run[count++] = next;
            hit_points_and_normals(*q, run, count, points, normals);
            // A mirror's reflected rays, intersected together.
            const bool reflects = ts.max_depth > 0 && q->reflective != 0;
            vec3 dirs[run_length];
            quadric* hits[run_length];
            float nearest[run_length];
            if (reflects) {
                for (int k = 0; k < count; ++k) {
                    const samplenode& r = *run[k];
                    const vec3 n = normals[k];
                    const double wn = double(r.dirx) * n.x + double(r.diry) * n.y + n.z;
                    dirs[k] = {static_cast<float>(r.dirx - 2 * wn * n.x), static_cast<float>(r.diry - 2 * wn * n.y),
                               static_cast<float>(1 - 2 * wn * n.z)};
                }
                intersect_rays(ts, points, dirs, count, hits, nearest);
            }
            for (int k = 0; k < count; ++k) {
            samplenode* s = run[k];
            const vec3 p = points[k];
            const vec3 n = normals[k];
            int32_t lit[3] = {q->ambient[0], q->ambient[1], q->ambient[2]};
            add_lights(sc.lights, *q, p, n, lit, light_order::colour_first);
            s->litr = lit[0];
            s->litg = lit[1];
            s->litb = lit[2];
            s->texu = texture_coord(q->tex_u, p);
            s->texv = texture_coord(q->tex_v, p);
            s->ident = id;
            ts.path_id = id;
            const uint8_t texel = texel_at(q->texture, s->texu, s->texv);

            if (reflects) {
                ts.dir = dirs[k];
                ts.origin = p;
                ts.last_texture = q->texture;
                const packedcolor own = lit_texel(texel, s->litr, s->litg, s->litb, 768);
                ts.nearest = nearest[k];
                s->color = color_add(own, trace_secondary_hit(ts, 1, hits[k]));
                s->ident = ts.path_id;
                s->texu = ts.last_u;
                s->texv = ts.last_v;
                s->litr = ts.last_light[0];
                s->litg = ts.last_light[1];
                s->litb = ts.last_light[2];
                s->tex = ts.last_texture;
            } else {
                s->color = lit_texel(texel, s->litr, s->litg, s->litb, 768);
                s->tex = q->texture;
            }
            ts.frame[s->pixel] = s->color;
            }
        }
        heads[i] = nullptr;
    }
}

void shade_samples() {
    static samplenode* heads[quadric_pool_capacity + 1];
    const int32_t count = static_cast<int32_t>(quadric_pool_end - quadric_pool);
    for (int32_t i = 0; i < count; ++i) {
        heads[i] = quadric_pool[i].samples;
        quadric_pool[i].samples = nullptr;
    }
    trace_state.scene = &global_trace_scene();
    shade_samples(trace_state, heads);
}
