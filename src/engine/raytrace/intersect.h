#pragma once
// Ray-quadric intersection: the nearest quadric of the frame's pool
// (quadric_pool .. quadric_pool_end) that a ray hits inside its clip planes.
// Only distances are found here; shading is deferred to the batch shader.
#include "engine/raytrace/samplenode.h"
#include "engine/scene/quadric.h"

// Sampler, for every traced primary sample: the eye is the camera-space origin
// and the ray runs along (trace_state.prim_x, trace_state.prim_y, 1), values the
// sampler has also copied into s.dirx, s.diry. On a hit sets s.hitquad,
// s.ident = quadric_id and s.dist and leaves the distance in trace_state.nearest;
// on a miss makes s a miss sample (everything but color, which the sampler
// writes) and nearest stays 10000.
void trace_primary(samplenode& s);

// Secondary shading, for every reflected ray: the ray from trace_state.origin
// along trace_state.dir (any length). Returns the hit quadric or null and leaves
// the distance, in units of dir, in trace_state.nearest (10000 on a miss).
quadric* intersect_ray();

// Gradient of q at p, kept in double: diagonal terms from sq2, the off-diagonal
// ones from the single cross coefficients. The intersection takes it at a
// secondary ray's origin, the shading at the hit point for the normal.
struct gradient {
    double x, y, z;
};
inline gradient quadric_gradient(const quadric& q, vec3 p) {
    return {double(q.sq2.x) * p.x + double(q.cross.z) * p.y + double(q.cross.y) * p.z + q.lin.x,
            double(q.cross.z) * p.x + double(q.sq2.y) * p.y + double(q.cross.x) * p.z + q.lin.y,
            double(q.cross.y) * p.x + double(q.cross.x) * p.y + double(q.sq2.z) * p.z + q.lin.z};
}
