#pragma once
// The first pass of every frame: trace the corners of all blocks, shade them in
// one batch, measure the frame's brightness for the exposure control, fill every
// block whose four corners show the same thing and list the others for the
// refinement passes.
#include <cstdint>

// render_frame, right after the frame's set-up, as coarse_pass(4, 8) (block_fill
// and the refinement passes assume these steps). Traces every position whose
// column is a multiple of cs and row a multiple of rs, the grid's extra column
// and row included, and runs shade_samples once.
//
// Sets measured_brightness, read by the next frame's scene build: over all coarse
// samples, hits and misses, the light levels r, g, b are converted to double and
// r^4 + g^4 + b^4 (in double, left to right) is added to a running sum that is
// rounded to float after every addition; the result is the fourth root of
// sum / n, taken as two square roots in double and rounded to float once.
//
// Then the blocks, row by row, left to right: one whose corners have equal ident
// and whose top-left corner hit something is filled by block_fill; any other is
// appended to refine_list, so the list is in row-major order of the origins.
void coarse_pass(int32_t cs, int32_t rs);
