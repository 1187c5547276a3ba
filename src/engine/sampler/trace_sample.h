#pragma once
// Creating and tracing one primary sample: the step that every tracing pass of
// the sampler shares. Tracing only finds the hit; the pass that traced the
// sample shades it later, in one batch, through shade_samples.
#include <cstdint>

#include "engine/raytrace/samplenode.h"

// Primary rays (trace_primary calls) of the current frame, half-pixel rays
// included; render_frame resets it at the start of every frame.
extern int32_t rays_traced;

// Every tracing pass: the next free entry of sample_pool; advances pool_next.
// The caller makes sure there is one (see framegrid.h).
samplenode* take_sample();

// Refinement and half-pixel passes, after filling s.dirx, s.diry, s.pixel: casts
// the primary ray along (dirx, diry, 1). A hit is pushed at the front of its
// quadric's sample list for the next shade_samples; a miss gets colour 0 (its
// frame word keeps the 0 the frame was cleared to).
void trace_taken(samplenode& s);

// Coarse pass: takes a sample for grid position p with ray direction (x, y, 1)
// and traces it. The caller records it in sample_grid.
samplenode* trace_sample(int32_t p, float x, float y);
