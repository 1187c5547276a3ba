#pragma once
// Creating and tracing one primary sample: the step that every tracing pass of
// the sampler shares. Tracing only finds the hit; the pass that traced the
// sample shades it later, in one batch, through shade_samples.
#include <cstdint>

#include "engine/raytrace/samplenode.h"
#include "engine/sampler/framegrid.h"

// Every tracing pass: the band's next free sample. The caller makes sure there
// is one (see framegrid.h).
void take_chunk(sampler_band& b);
inline samplenode* take_sample(sampler_band& b) {
    if (b.pool_next == b.pool_end) [[unlikely]] take_chunk(b);
    return b.pool_next++;
}

// Every tracing pass, once it has decided which samples to trace (filled
// s.dirx, s.diry, s.pixel) and put them in w.to_trace: casts their primary
// rays along (dirx, diry, 1) on the worker's trace state, all together. A hit
// is pushed at the front of the worker's list of its quadric for the next
// shade_samples; a miss gets colour 0, and with `miss_words` frame word 0
// there too (else the caller decides about its frame word). w.to_trace is left
// as it was for the caller to look through.
void trace_taken(sampler_band& b, sampler_worker& w, packedcolor* miss_words = nullptr);
