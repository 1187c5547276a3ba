// Creating and tracing primary samples.
#include "engine/sampler/trace_sample.h"

#include <algorithm>

#include "engine/raytrace/intersect.h"

void take_chunk(sampler_band& b) {
    band_sync& c = *b.chunks;
    b.pool_next = c.chunk_base + c.chunk_next.fetch_add(band_sync::chunk, std::memory_order_relaxed);
    b.pool_end = b.pool_next + band_sync::chunk;
}

void trace_taken(sampler_band& b, sampler_worker& w, packedcolor* miss_words) {
    tracestate& ts = w.ts;
    const int32_t count = static_cast<int32_t>(w.to_trace.size());
    samplenode* const* taken = w.to_trace.data();
    // A chunk's samples are put on their lists while the tracing has just
    // had them in the cache (a multiple of eight: the rays still go eight at
    // a time as far as they can).
    constexpr int32_t chunk = 64;
    for (int32_t from = 0; from < count; from += chunk) {
        const int32_t n = std::min(chunk, count - from);
        trace_primary(ts, taken + from, n);
        for (int32_t k = from; k < from + n; ++k) {
            samplenode* s = taken[k];
            if (s->hitquad) {
                samplenode*& head = w.heads[s->hitquad - ts.scene->quadrics];
                s->link = head;
                head = s;
            } else {
                s->color = 0;
                if (miss_words) miss_words[s->pixel] = 0;
            }
        }
    }
    b.rays += count;
}
