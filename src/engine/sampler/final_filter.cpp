// Zoom glow and saturation, in place.
#include "engine/sampler/final_filter.h"

#include "engine/types/packedcolor.h"

int32_t glow_mode = 0;

void final_filter_pairs(const frame_sampler& fs, bool glow, int32_t k_begin, int32_t k_end) {
    const uint32_t t_shift = glow ? 1 : 0;   // the pixel term: half the source
    const uint32_t s_shift = glow ? 2 : 0;   // the pair terms: half their mean
    const packedcolor m = glow ? color_mask7 : 0u;

    packedcolor* frame = fs.frame;
    const int32_t gw = fs.grid.grid_w;
    const int32_t width = fs.grid.width;
    const int32_t h = fs.grid.grid_h >> 1;
    const int32_t q0 = fs.grid.grid_w >> 2;

    for (int32_t k = k_begin; k < k_end; ++k) {
        const int32_t r = (k % 2 == 0) ? h + k : h - k - 1;
        const int32_t s = (h + r) >> 1;
        packedcolor* src = frame + s * gw;
        packedcolor* dst = frame + r * gw;
        for (int32_t j = 0; j < width; j += 2) {
            const int32_t q = q0 + j / 2;
            // All eight reads before any write: source and destination overlap
            // in the central row pairs.
            const packedcolor a = src[q], ar = src[q + 1];
            const packedcolor ab = src[gw + q], ad = src[gw + q + 1];
            const packedcolor d00 = dst[j], d01 = dst[j + 1];
            const packedcolor d10 = dst[gw + j], d11 = dst[gw + j + 1];
            dst[j] = color_saturate(d00 + ((a >> t_shift) & m));
            dst[j + 1] = color_saturate(d01 + (((a + ar) >> s_shift) & m));
            dst[gw + j] = color_saturate(d10 + (((a + ab) >> s_shift) & m));
            dst[gw + j + 1] = color_saturate(d11 + (((a + ad) >> s_shift) & m));
        }
    }
}

void final_filter(const frame_sampler& fs, bool glow) { final_filter_pairs(fs, glow, 0, fs.grid.grid_h >> 1); }

void final_filter() {
    default_sampler.frame = trace_state.frame;
    final_filter(default_sampler, glow_mode != 0);
}
