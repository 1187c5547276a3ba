#include "engine/raytrace/batch_shading.h"

#include "engine/raytrace/intersect.h"
#include "engine/raytrace/shading.h"
#include "engine/raytrace/shading_runs.h"

namespace {

// The colour along reflected ray j of level d (1 for the first) and beyond,
// as trace_secondary gives it, from the levels traced for the run.
template <bool Fine>
packedcolor reflected_colour(tracestate& ts, const reflected_rays* levels, int32_t d, int j) {
    const reflected_rays& l = levels[d - 1];
    ts.nearest = l.t[j];
    const int next = l.next[j];
    if (next < 0) return trace_secondary_shaded_as<Fine>(ts, d, l.hit[j], l.h[j]);
    return secondary_colour<Fine>(ts, d, l.hit[j], l.h[j],
                                  [&] { return reflected_colour<Fine>(ts, levels, d + 1, next); });
}

// The colours of a run's samples from their light and texture coordinates.
// Fine: the texels are the run's fine fetches t16 (the high look); otherwise
// its texture's own. Mirrors show what the scene's look shows (SceneFine:
// ts.scene->fine).
template <bool Fine, bool SceneFine>
__attribute__((always_inline)) inline void colour_run(tracestate& ts, const quadric* q, int32_t id, primary_run& run,
                                                      const int32_t (*lit)[3], const int32_t* us, const int32_t* vs,
                                                      const uint32_t* t16) {
    for (int k = 0; k < run.count; ++k) {
        samplenode* s = run.s[k];
        s->litr = lit[k][0];
        s->litg = lit[k][1];
        s->litb = lit[k][2];
        s->texu = us[k];
        s->texv = vs[k];
        s->ident = id;
        ts.path_id = id;
        const packedcolor own =
            Fine ? lit_fine_texel(t16[k], s->litr, s->litg, s->litb, 768)
                 : lit_texel(texel_at(q->texture, s->texu, s->texv), s->litr, s->litg, s->litb, 768);
        if (run.reflects) {
            ts.dir = run.dirs[k];
            ts.origin = run.points[k];
            ts.last_texture = q->texture;
            s->color = color_add(own, reflected_colour<SceneFine>(ts, run.levels, 1, k));
            s->ident = ts.path_id;
            s->texu = ts.last_u;
            s->texv = ts.last_v;
            s->litr = ts.last_light[0];
            s->litg = ts.last_light[1];
            s->litb = ts.last_light[2];
            s->tex = ts.last_texture;
        } else {
            s->color = own;
            s->tex = q->texture;
        }
        ts.frame[s->pixel] = s->color;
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
        primary_run run;
        for (samplenode* next = heads[i]; next;) {
            take_primary_run(ts, *q, next, true, run);
            const int count = run.count;
            int32_t lit[shading_run_length][3], us[shading_run_length], vs[shading_run_length];
            run_light_and_texture(ts, *q, count, run.points, run.normals, lit, us, vs);
            if (const fine_texture* fine = sc.fine ? q->texture->fine : nullptr) {
                // The high look's texels, the run's fetches together.
                uint32_t t16[shading_run_length];
                fine_texels_at_coords(*fine, us, vs, count, t16,
                                      shading_runs_wide(ts) ? widest_texel_lanes() : texel_lanes::sse2);
                colour_run<true, true>(ts, q, id, run, lit, us, vs, t16);
            } else if (sc.fine) {
                colour_run<false, true>(ts, q, id, run, lit, us, vs, nullptr);
            } else {
                colour_run<false, false>(ts, q, id, run, lit, us, vs, nullptr);
            }
        }
        heads[i] = nullptr;
    }
}
