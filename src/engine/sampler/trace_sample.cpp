// Creating and tracing one primary sample.
#include "engine/sampler/trace_sample.h"

#include "engine/raytrace/intersect.h"
#include "engine/raytrace/tracestate.h"
#include "engine/sampler/framegrid.h"

int32_t rays_traced = 0;

samplenode* take_sample() { return pool_next++; }

void trace_taken(samplenode& s) {
    trace_state.prim_x = s.dirx;
    trace_state.prim_y = s.diry;
    trace_primary(s);
    ++rays_traced;
    if (s.hitquad) {
        s.link = s.hitquad->samples;
        s.hitquad->samples = &s;
    } else {
        s.color = 0;
    }
}

samplenode* trace_sample(int32_t p, float x, float y) {
    samplenode* s = take_sample();
    s->dirx = x;
    s->diry = y;
    s->pixel = p;
    trace_taken(*s);
    return s;
}
