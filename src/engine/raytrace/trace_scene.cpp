/*
 * Gathers a frame's quadrics and lights for the ray tracer: the arrays stay the caller's, held by
 * pointer, while the coefficients are copied, so changing a quadric's coefficients afterwards
 * leaves its pair stale.
 */
#include "engine/raytrace/trace_scene.h"

#include "engine/texture/texture.h"

void trace_scene_setup(trace_scene& s, quadric* quadrics, int32_t count, const light* lights) {
    s.quadrics = quadrics;
    s.count = count;
    s.lights = lights;
    // Cleared first because the loop only turns it on; a reused scene would otherwise keep the
    // previous frame's answer.
    s.fine = false;
    for (int32_t i = 0; i < count; ++i) s.fine = s.fine || (quadrics[i].texture && quadrics[i].texture->fine);
    // Rounds up: 5 quadrics make 3 pairs, and lane 1 of the last gets i = 5, past the end, so it
    // is padded.
    const int32_t pairs = (count + 1) / 2;
    for (int32_t k = 0; k < pairs; ++k) {
        quadric_pair& p = s.pairs[k];
        for (int lane = 0; lane < 2; ++lane) {
            const int32_t i = 2 * k + lane;
            if (i < count) {
                const quadric& q = quadrics[i];
                p.sq2x[lane] = q.sq2.x, p.sq2y[lane] = q.sq2.y, p.sq2z[lane] = q.sq2.z;
                p.cross2x[lane] = q.cross2.x, p.cross2y[lane] = q.cross2.y, p.cross2z[lane] = q.cross2.z;
                p.crossx[lane] = q.cross.x, p.crossy[lane] = q.cross.y, p.crossz[lane] = q.cross.z;
                p.linx[lane] = q.lin.x, p.liny[lane] = q.lin.y, p.linz[lane] = q.lin.z;
                p.k2[lane] = q.k2;
            } else {
                // All zero: the discriminant is 0, which no ray passes.
                p.sq2x[lane] = p.sq2y[lane] = p.sq2z[lane] = 0;
                p.cross2x[lane] = p.cross2y[lane] = p.cross2z[lane] = 0;
                p.crossx[lane] = p.crossy[lane] = p.crossz[lane] = 0;
                p.linx[lane] = p.liny[lane] = p.linz[lane] = 0;
                p.k2[lane] = 0;
            }
        }
    }
}
