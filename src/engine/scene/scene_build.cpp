// Per-frame scene build: exposure, lights, connectors, spheres and
// descriptions into the pools, then everything into camera coordinates.
#include "engine/scene/scene.h"

#include <cmath>

#include "engine/scene/camera.h"
#include "engine/scene/connector.h"
#include "engine/scene/frame_scene.h"
#include "engine/types/packedcolor.h"

// Leaves the cursor where it is: the caller still has to fill in the coefficients and the clip
// range of the same record, then advance the pool to keep it.
void material_apply(frame_scene& f, const material* m) {
    quadric& q = *f.quadric_pool_end;
    q.texture = m->texture;
    q.tex_u = m->tex_u;
    q.tex_v = m->tex_v;
    q.reflective = m->reflective;
    q.ambient[0] = m->ambient[0];
    q.ambient[1] = m->ambient[1];
    q.ambient[2] = m->ambient[2];
    q.light_mask = m->light_mask;
}

float exposure_step(float gain, float measured, float target) {
    // The fourth root damps the reaction: a measured 1024 against a target of 400 gives a ratio of
    // 0.39 and a factor of about 0.79. The limits below take over once the ratio falls under about
    // 0.24 or rises above about 2.86.
    double f = std::sqrt(std::sqrt(static_cast<double>(target) / measured));
    if (f < 0.7) {
        f = 0.7;
    } else if (f > 1.3) {
        f = 1.3;
    }
    gain = static_cast<float>(gain * f);
    if (gain < 0.2) {
        gain = 0.2f;
    } else if (gain > 5.0) {
        gain = 5.0f;
    }
    return gain;
}

void expose_lights(const light* in, light* out, float gain) {
    // Each entry is read before the same entry is written, which is what lets in and out be one
    // array.
    for (int i = 0; i < light_count; ++i) {
        out[i].position = in[i].position;
        for (int c = 0; c < 3; ++c) out[i].colour[c] = ftoi(static_cast<double>(in[i].colour[c]) * gain);
    }
}

static void append_sphere(frame_scene& f, const sphere& sp, const material* m) {
    material_apply(f, m);
    quadric& q = *f.quadric_pool_end;
    const double cx = sp.centre.x, cy = sp.centre.y, cz = sp.centre.z;
    q.sq = {1.0f, 1.0f, 1.0f};
    q.cross = {0.0f, 0.0f, 0.0f};
    q.lin = {static_cast<float>(-2.0 * cx), static_cast<float>(-2.0 * cy), static_cast<float>(-2.0 * cz)};
    // The sphere |p - c|^2 - 1 multiplied out: a centre at (0, 0, 5) gives lin.z = -10 and k = 25
    // - 1 = 24.
    q.k = static_cast<float>(cx * cx + cy * cy + cz * cz - 1.0);
    quadric_derive(q);
    // The scratch record may still hold the clip range of an earlier quadric, so both pointers are
    // cleared.
    q.clip_begin = nullptr;
    q.clip_end = nullptr;
    advance_quadric_pool(f);
}

static void append_description(frame_scene& f, const quadricdesc& e) {
    material_apply(f, e.material);
    quadric& q = *f.quadric_pool_end;
    q.sq = e.sq;
    q.cross = e.cross;
    q.lin = e.lin;
    q.k = e.k;
    quadric_derive(q);
    // Kept both as the start of this quadric's range and as the point to roll the plane cursor
    // back to if the surface is dropped.
    clipplane* const planes = f.clipplane_pool_end;
    q.clip_begin = planes;
    bool stored = true;
    for (const clipplane* p = e.clip_begin; p != e.clip_end && stored; ++p) {
        *f.clipplane_pool_end = *p;
        // The planes go through the same transform as the quadric below, so the cut stays in place
        // on the surface.
        if (e.transform) plane_transform(*f.clipplane_pool_end, *e.transform);
        stored = advance_clipplane_pool(f);
    }
    q.clip_end = f.clipplane_pool_end;
    if (e.transform) quadric_transform(q, *e.transform);
    // A surface missing some of its clip planes would show too much: drop it whole.
    if (!stored || !advance_quadric_pool(f)) f.clipplane_pool_end = planes;
}

void scene_geometry(scene* s, float roll, const light* light_table, frame_scene& f) {
    const xform camera = camera_frame(*s->eye, *s->target, roll);

    for (int i = 0; i < light_count; ++i) f.working_lights[i] = light_table[i];
    // Only the positions of the first two lights come from the scene; their colours stay those of
    // the table.
    f.working_lights[0].position = *s->light0;
    f.working_lights[1].position = *s->light1;

    for (sphere* sp = s->spheres_begin; sp != s->spheres_end; ++sp) sp->alive = 1;

    // Connectors go before spheres because their results decide which spheres are appended.
    for (connector* c = s->connectors_begin; c != s->connectors_end; ++c) {
        material_apply(f, s->material);
        const int r = connector_build(f, c->first->centre, c->second->centre, c->shape);
        // With &= a single 0 is final: a sphere shared by several connectors is left out as soon
        // as one join swallows it, whatever the others return.
        c->first->alive &= r;
        c->second->alive &= r;
    }

    for (const sphere* sp = s->spheres_begin; sp != s->spheres_end; ++sp) {
        if (sp->alive != 0) append_sphere(f, *sp, s->material);
    }

    for (const quadricdesc* e = s->descs_begin; e != s->descs_end; ++e) append_description(f, *e);

    // Everything in the pools is in world coordinates by now. Walking the pools themselves, not
    // each quadric's clip range, moves every plane exactly once.
    for (quadric* q = f.quadric_pool; q != f.quadric_pool_end; ++q) quadric_transform(*q, camera);
    for (clipplane* p = f.clipplane_pool; p != f.clipplane_pool_end; ++p) plane_transform(*p, camera);
    for (light& l : f.working_lights) point_transform(l.position, camera);
}

void scene_build(scene* s, float roll, const light* light_table, exposure_state& exposure, frame_scene& out) {
    exposure.exposure_gain =
        exposure_step(exposure.exposure_gain, exposure.measured_brightness, exposure.target_brightness);
    scene_geometry(s, roll, light_table, out);
    // scene_geometry has just refilled the colours from light_table, so the gain is applied once
    // and does not compound from frame to frame.
    expose_lights(out.working_lights, out.working_lights, exposure.exposure_gain);
}
