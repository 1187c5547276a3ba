#pragma once
// Creating and tracing one primary sample: the step that every tracing pass of
// the sampler shares. Tracing only finds the hit; the pass that traced the
// sample shades it later, in one batch, through shade_samples.
#include <cstdint>

#include "engine/raytrace/samplenode.h"
#include "engine/sampler/framegrid.h"

// Primary rays (trace_primary calls) of the default renderer's current frame,
// half-pixel rays included; render_frame resets it at the start of every frame.
extern int32_t& rays_traced;

// Every tracing pass: the band's next free sample. The caller makes sure there
// is one (see framegrid.h).
inline samplenode* take_sample(sampler_band& b) { return b.next++; }

// Refinement and half-pixel passes, after filling s.dirx, s.diry, s.pixel: casts
// the primary ray along (dirx, diry, 1) on the worker's trace state. A hit is
// pushed at the front of the worker's list of its quadric for the next
// shade_samples; a miss gets colour 0 (the caller decides about its frame word).
inline void trace_taken(sampler_band& b, sampler_worker& w, samplenode& s);

// Coarse pass: takes a sample for grid position p with ray direction (x, y, 1)
// and traces it. The caller records it in sample_grid.
samplenode* trace_sample(sampler_band& b, sampler_worker& w, int32_t p, float x, float y);

// ---- inline definitions

#include "engine/raytrace/intersect.h"

inline void trace_taken(sampler_band& b, sampler_worker& w, samplenode& s) {
    tracestate& ts = *w.ts;
    ts.prim_x = s.dirx;
    ts.prim_y = s.diry;
    trace_primary(ts, s);
    ++b.rays;
    if (s.hitquad) {
        samplenode*& head = w.heads[s.hitquad - ts.scene->quadrics];
        s.link = head;
        head = &s;
    } else {
        s.color = 0;
    }
}
