// Creating and tracing primary samples.
#include "engine/sampler/trace_sample.h"

#include "engine/raytrace/intersect.h"

void take_chunk(sampler_band& b) {
    band_sync& c = *b.chunks;
    b.pool_next = c.chunk_base + c.chunk_next.fetch_add(band_sync::chunk, std::memory_order_relaxed);
    b.pool_end = b.pool_next + band_sync::chunk;
}

void trace_taken(sampler_band& b, sampler_worker& w) {
    tracestate& ts = w.ts;
    const int32_t count = static_cast<int32_t>(w.to_trace.size());
    trace_primary(ts, w.to_trace.data(), count);
    b.rays += count;
    for (samplenode* s : w.to_trace) {
        if (s->hitquad) {
            samplenode*& head = w.heads[s->hitquad - ts.scene->quadrics];
            s->link = head;
            head = s;
        } else {
            s->color = 0;
        }
    }
}
