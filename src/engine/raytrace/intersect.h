#pragma once
// Ray-quadric intersection: the nearest quadric of the frame (the trace state's
// scene) that a ray hits inside its clip planes. Only distances are found here;
// shading is deferred to the batch shader.
#include "engine/raytrace/samplenode.h"
#include "engine/raytrace/tracestate.h"
#include "engine/scene/quadric.h"

// Sampler, for every traced primary sample: the eye is the camera-space origin
// and the ray runs along (ts.prim_x, ts.prim_y, 1), values the sampler has also
// copied into s.dirx, s.diry. On a hit sets s.hitquad, s.ident = quadric_id and
// s.dist and leaves the distance in ts.nearest; on a miss makes s a miss sample
// (everything but color, which the sampler writes) and nearest stays 10000.
void trace_primary(tracestate& ts, samplenode& s);

// The same for count samples, each along its own (dirx, diry, 1). With AVX2,
// where the processor has it and ts.wide allows, four rays go at once (the
// same bits).
void trace_primary(tracestate& ts, samplenode* const* s, int32_t count);

// Secondary shading, for every reflected ray: the ray from ts.origin along
// ts.dir (any length). Returns the hit quadric or null and leaves the distance,
// in units of dir, in ts.nearest (10000 on a miss).
quadric* intersect_ray(tracestate& ts);

// intersect_ray for count rays from origin[i] along dir[i] (ts.origin and
// ts.dir are left as they were): hit[i] and the distance nearest[i], four at
// a time with AVX2 where the processor has it.
void intersect_rays(tracestate& ts, const vec3* origin, const vec3* dir, int32_t count, quadric** hit,
                    float* nearest);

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
