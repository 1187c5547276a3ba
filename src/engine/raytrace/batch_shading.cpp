#include "engine/raytrace/batch_shading.h"

#include "engine/raytrace/intersect.h"
#include "engine/raytrace/shading.h"
#include "engine/raytrace/shading_runs.h"

namespace {

// The colour along reflected ray j of level d (1 for the first) and beyond,
// as trace_secondary gives it, from the levels traced for the run.
packedcolor reflected_colour(tracestate& ts, const reflected_rays* levels, int32_t d, int j) {
    const reflected_rays& l = levels[d - 1];
    ts.nearest = l.t[j];
    const int next = l.next[j];
    if (next < 0) return trace_secondary_shaded(ts, d, l.hit[j], l.h[j]);
    return secondary_colour(ts, d, l.hit[j], l.h[j], [&] { return reflected_colour(ts, levels, d + 1, next); });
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
            for (int k = 0; k < count; ++k) {
                samplenode* s = run.s[k];
                s->litr = lit[k][0];
                s->litg = lit[k][1];
                s->litb = lit[k][2];
                s->texu = us[k];
                s->texv = vs[k];
                s->ident = id;
                ts.path_id = id;
                const uint8_t texel = texel_at(q->texture, s->texu, s->texv);
                if (run.reflects) {
                    ts.dir = run.dirs[k];
                    ts.origin = run.points[k];
                    ts.last_texture = q->texture;
                    const packedcolor own = lit_texel(texel, s->litr, s->litg, s->litb, 768);
                    s->color = color_add(own, reflected_colour(ts, run.levels, 1, k));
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
