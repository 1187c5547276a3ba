#include "engine/raytrace/batch_shading.h"

#include "engine/raytrace/shading.h"

// Primary samples are lit like secondary hits except: the hit point comes from
// the stored distance, the colour is packed with bias 768 (rounded, where a
// secondary ray truncates), a light's colour is multiplied by s before the
// division, and the sample counts as depth 0 against max_depth.
void shade_samples(tracestate& ts, samplenode** heads) {
    const trace_scene& sc = *ts.scene;
    for (int32_t i = 0; i < sc.count; ++i) {
        const quadric* q = sc.quadrics + i;
        const int32_t id = i + 1;
        for (samplenode* s = heads[i]; s; s = s->link) {
            const double t = s->dist;
            const vec3 p = {static_cast<float>(t * s->dirx), static_cast<float>(t * s->diry), s->dist};
            const vec3 n = surface_normal(*q, p);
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

            if (ts.max_depth > 0 && q->reflective != 0) {
                double wn = double(s->dirx) * n.x + double(s->diry) * n.y + n.z;
                ts.dir = {static_cast<float>(s->dirx - 2 * wn * n.x), static_cast<float>(s->diry - 2 * wn * n.y),
                          static_cast<float>(1 - 2 * wn * n.z)};
                ts.origin = p;
                ts.last_texture = q->texture;
                const packedcolor own = lit_texel(texel, s->litr, s->litg, s->litb, 768);
                s->color = color_add(own, trace_secondary(ts, 1));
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
