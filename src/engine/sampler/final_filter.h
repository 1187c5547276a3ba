#pragma once
// The last step of a frame: the optional zoom glow and the 7-bit saturation.
//
// With glow_mode on, every pixel gets half of the picture magnified twice about
// its centre added to it: pixel (j, r) with j, r even takes half of the source
// word halfway to the centre, its odd neighbours half of the mean of that word
// and its right, lower or diagonal neighbour. The frame is filtered in place,
// row pairs from the centre outward (alternately above and below), so a source
// row has mostly been filtered already and the glow builds up along each line
// from the centre. Then every word goes through color_saturate.
#include <cstdint>

// Nonzero switches the zoom glow on. Zero at start; the show script writes it.
extern int32_t glow_mode;

// render_frame, last step: rows 0..2*(grid_h >> 1) - 1 and columns 0..width-1 of
// trace_state.frame, per frame_grid; the extra column and row are neither read
// nor written. Reads glow_mode. On return every channel there is 0..127.
void final_filter();
