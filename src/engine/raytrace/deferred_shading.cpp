// The two halves mirror shade_samples and trace_secondary step by step, with
// the same arithmetic; only the light colours wait for the second half.
#include "engine/raytrace/deferred_shading.h"

#include "engine/raytrace/intersect.h"
#include "engine/raytrace/shading.h"
#include "engine/raytrace/shading_runs.h"

namespace {

// Appends the lights of q's mask that reach p; a primary hit keeps s and L.L,
// a secondary hit the factor.
void record_lights(shading_recipes& r, const trace_scene& sc, const quadric& q, vec3 p, vec3 n, bool primary) {
    int i = 0;
    for (uint32_t mask = q.light_mask; mask != 0; mask >>= 1, ++i) {
        if (!(mask & 1u)) continue;
        double s, ll;
        if (!light_reaches(sc.lights[i], p, n, &s, &ll)) continue;
        r.terms.push_back({s, ll, primary ? 0.0f : static_cast<float>(s / ll), i});
    }
}

void record_hit(shading_recipes& r, const trace_scene& sc, const quadric& q, vec3 p, vec3 n, bool primary) {
    lit_hit h;
    h.q = &q;
    h.terms_begin = static_cast<int32_t>(r.terms.size());
    record_lights(r, sc, q, p, n, primary);
    h.terms_end = static_cast<int32_t>(r.terms.size());
    h.texel16 = 0;
    r.hits.push_back(h);
}

// What a reflected ray that met q at (p, n) records, then the rays beyond it:
// trace_secondary without the colours, with ts.dir the ray's direction.
// deeper() traces the reflection once ts.origin and ts.dir are set for it.
// True when the chain ends in a miss.
template <class Deeper>
bool secondary_geometry(tracestate& ts, int32_t depth, const quadric* q, vec3 p, vec3 n, shading_recipes& r,
                        Deeper deeper) {
    const trace_scene& sc = *ts.scene;
    if (!q) {
        ts.last_u = ts.last_v = 0x8000;
        return true;
    }
    ts.path_id = mix_path(ts.path_id, quadric_id(sc, q));
    const vec3 w = ts.dir;
    ts.origin = p;
    record_hit(r, sc, *q, p, n, false);
    const int32_t u = texture_coord(q->tex_u, p);
    const int32_t v = texture_coord(q->tex_v, p);
    r.hits.back().texel16 = reflected_texel16_at(q->texture, u, v);
    ts.last_u = u;
    ts.last_v = v;
    ts.last_texture = q->texture;

    if (static_cast<float>(depth) < ts.max_depth && q->reflective != 0) {
        ts.dir = reflect_direction(w, n);
        return deeper();
    }
    return false;
}

// The same for a ray not traced yet: ts.origin along ts.dir.
bool trace_secondary_geometry(tracestate& ts, int32_t depth, shading_recipes& r) {
    const quadric* q = intersect_ray(ts);
    vec3 p{}, n{};
    if (q) surface_point_and_normal(*q, ts.origin, ts.dir, ts.nearest, &p, &n);
    return secondary_geometry(ts, depth, q, p, n, r, [&] { return trace_secondary_geometry(ts, depth + 1, r); });
}

// The same for reflected ray j of level d of a run, from the levels traced.
bool reflected_geometry(tracestate& ts, const reflected_rays* levels, int32_t d, int j, shading_recipes& r) {
    const reflected_rays& l = levels[d - 1];
    const int next = l.next[j];
    return secondary_geometry(ts, d, l.hit[j], l.h[j].p, l.h[j].n, r, [&] {
        return next >= 0 ? reflected_geometry(ts, levels, d + 1, next, r) : trace_secondary_geometry(ts, d + 1, r);
    });
}

// The light levels of one hit: its ambient plus its lights.
inline void hit_light(const shading_recipes& r, const lit_hit& h, const light* lights, bool primary, int32_t lit[3]) {
    lit[0] = h.q->ambient[0];
    lit[1] = h.q->ambient[1];
    lit[2] = h.q->ambient[2];
    for (int32_t i = h.terms_begin; i != h.terms_end; ++i) {
        const light_term& t = r.terms[i];
        if (primary) {
            add_light_colour_first(lit, lights[t.light].colour, t.s, t.ll);
        } else {
            add_light_factor(lit, lights[t.light].colour, t.k);
        }
    }
}

}  // namespace

void shade_geometry(tracestate& ts, samplenode** heads, shading_recipes& out) {
    const trace_scene& sc = *ts.scene;
    for (int32_t i = 0; i < sc.count; ++i) {
        const quadric* q = sc.quadrics + i;
        const int32_t id = i + 1;
        primary_run run;
        for (samplenode* next = heads[i]; next;) {
            take_primary_run(ts, *q, next, false, run);
            const int count = run.count;
            for (int k = 0; k < count; ++k) {
                samplenode* s = run.s[k];
                lit_sample ls;
                ls.s = s;
                ls.hits_begin = static_cast<int32_t>(out.hits.size());
                const vec3 p = run.points[k];
                record_hit(out, sc, *q, p, run.normals[k], true);
                s->texu = texture_coord(q->tex_u, p);
                s->texv = texture_coord(q->tex_v, p);
                s->ident = id;
                ts.path_id = id;
                out.hits.back().texel16 = texel16_at(q->texture, s->texu, s->texv);

                ls.reflects = run.reflects;
                ls.ends_in_miss = false;
                if (run.reflects) {
                    ts.dir = run.dirs[k];
                    ts.origin = p;
                    ts.last_texture = q->texture;
                    ls.ends_in_miss = reflected_geometry(ts, run.levels, 1, k, out);
                    s->ident = ts.path_id;
                    s->texu = ts.last_u;
                    s->texv = ts.last_v;
                    s->tex = ts.last_texture;
                } else {
                    s->tex = q->texture;
                }
                ls.hits_end = static_cast<int32_t>(out.hits.size());
                out.samples.push_back(ls);
            }
        }
        heads[i] = nullptr;
    }
}

namespace {

// The hit whose levels a sample carries, or -1 for none (a mirror's path that
// ends in a miss).
inline int32_t carried_hit(const lit_sample& ls) {
    if (!ls.reflects) return ls.hits_begin;
    return ls.ends_in_miss ? -1 : ls.hits_end - 1;
}

}  // namespace

void shade_sample_levels(const tracestate& ts, shading_recipes& r) {
    const light* lights = ts.scene->lights;
    r.levels.resize(r.hits.size());
    r.sample_lit.resize(r.samples.size());
    for (size_t k = 0; k < r.samples.size(); ++k) {
        const lit_sample& ls = r.samples[k];
        const int32_t i = carried_hit(ls);
        int32_t* out = r.sample_lit[k].lit;
        if (i < 0) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        int32_t* lit = r.levels[i].lit;
        hit_light(r, r.hits[i], lights, i == ls.hits_begin, lit);
        out[0] = lit[0];
        out[1] = lit[1];
        out[2] = lit[2];
    }
}

void shade_path_levels(const tracestate& ts, shading_recipes& r) {
    const light* lights = ts.scene->lights;
    for (size_t k = 0; k < r.samples.size(); ++k) {
        const lit_sample& ls = r.samples[k];
        const int32_t carried = carried_hit(ls);
        for (int32_t i = ls.hits_begin; i != ls.hits_end; ++i)
            if (i != carried) hit_light(r, r.hits[i], lights, i == ls.hits_begin, r.levels[i].lit);
        samplenode& s = *ls.s;
        const int32_t* lit = r.sample_lit[k].lit;
        s.litr = lit[0];
        s.litg = lit[1];
        s.litb = lit[2];
    }
}

void shade_light_levels(const tracestate& ts, shading_recipes& r) {
    shade_sample_levels(ts, r);
    shade_path_levels(ts, r);
}

void shade_colours(const tracestate& ts, const shading_recipes& r) {
    for (const lit_sample& ls : r.samples) {
        samplenode& s = *ls.s;
        const lit_hit& primary = r.hits[ls.hits_begin];
        const int32_t* lit = r.levels[ls.hits_begin].lit;
        const packedcolor own = lit_fine_texel(primary.texel16, lit[0], lit[1], lit[2], 768);
        if (!ls.reflects) {
            s.color = own;
        } else {
            // The reflected rays' colours, each its own plus what lies beyond,
            // from the deepest hit back; a chain whose first ray missed adds 0.
            packedcolor reflected = 0;
            for (int32_t i = ls.hits_end - 1; i > ls.hits_begin; --i) {
                const int32_t* l = r.levels[i].lit;
                const packedcolor c = lit_fine_texel(r.hits[i].texel16, l[0], l[1], l[2], 0);
                reflected = i == ls.hits_end - 1 ? c : color_add(c, reflected);
            }
            s.color = color_add(own, reflected);
        }
        ts.frame[s.pixel] = s.color;
    }
}
