#pragma once
// The last step of a frame: the optional zoom glow and the 7-bit saturation.
//
// With the glow on, every pixel gets half of the picture magnified twice about
// its centre added to it: pixel (j, r) with j, r even takes half of the source
// word halfway to the centre, its odd neighbours half of the mean of that word
// and its right, lower or diagonal neighbour. The frame is filtered in place,
// row pairs from the centre outward (alternately above and below), so a source
// row has mostly been filtered already and the glow builds up along each line
// from the centre. Then every word goes through color_saturate.
#include <cstdint>

#include "engine/sampler/framegrid.h"

// render_frame, last step: rows 0..2*(grid_h >> 1) - 1 and columns 0..width-1 of
// fs.frame, per fs.grid; the extra column and row are neither read nor written.
// With `glow` the zoom glow is added first. On return every channel there is
// 0..127.
void final_filter(const frame_sampler& fs, bool glow);

// Row pairs k_begin .. k_end - 1 of the centre-outward order (k = 0 is the
// centre pair). Pairs can run in parallel when the rows they read were filtered
// before: without the glow a pair reads only its own rows; with it, pairs of
// one level of the render driver's glow schedule.
void final_filter_pairs(const frame_sampler& fs, bool glow, int32_t k_begin, int32_t k_end);
