// Creating and tracing one primary sample.
#include "engine/sampler/trace_sample.h"

int32_t& rays_traced = default_sampler.band.rays;

samplenode* trace_sample(sampler_band& b, sampler_worker& w, int32_t p, float x, float y) {
    samplenode* s = take_sample(b);
    s->dirx = x;
    s->diry = y;
    s->pixel = p;
    trace_taken(b, w, *s);
    return s;
}
