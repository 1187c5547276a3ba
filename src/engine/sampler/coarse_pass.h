#pragma once
// The first pass of every frame: trace the corners of all blocks, shade them in
// one batch, measure the frame's brightness for the exposure control, fill every
// block whose four corners show the same thing and list the others for the
// refinement passes.
#include <cstdint>

#include "engine/sampler/framegrid.h"

// The driver runs it with the steps cs = 4 and rs = 8 (block_fill and the
// refinement passes assume them), in three steps that it may split among
// bands and threads:
//
// 1. Traces the band's coarse positions (rows from y_begin while below y_end;
// every position whose column is a multiple of cs and row a multiple of rs,
// the grid's extra column and row included) with the worker, leaving them on
// its lists for one shade_samples; a position that misses gets frame word 0.
void coarse_trace(frame_sampler& fs, sampler_band& b, sampler_worker& w, int32_t cs, int32_t rs);
// 2. Once every band has been traced and shaded, the brightness of all coarse
// samples, for the exposure of the next frame: over all coarse samples, hits
// and misses, the light levels r, g, b are converted to double and
// r^4 + g^4 + b^4 (in double, left to right) is added to a running sum that is
// rounded to float after every addition; the result is the fourth root of
// sum / n, taken as two square roots in double and rounded to float once.
float coarse_brightness(const frame_sampler& fs, int32_t cs, int32_t rs);
// The same in two steps for the 4 x 8 blocks, the first one band by band:
// each coarse sample's r^4 + g^4 + b^4, at index (r / 8) * coarse columns +
// c / 4; then the running float sum over all of them in that order.
void coarse_powers(const frame_sampler& fs, const sampler_band& b, double* powers);
float coarse_brightness(const double* powers, int64_t count);
// The same by parts: the running float sum over powers[begin, end), then
// the brightness of the sum over `count` samples.
float coarse_power_sum(float sum, const double* powers, int64_t begin, int64_t end);
float coarse_brightness_of(float sum, int64_t count);
// r^4 + g^4 + b^4 of three light levels; how many coarse samples the grid
// has, and the index above of the one at frame word `pixel`.
double level_powers(const int32_t lit[3]);
int64_t coarse_power_count(const framegrid& g);
int64_t coarse_power_index(const framegrid& g, int32_t pixel);
// Once the band's coarse samples are shaded: copies them into fs.coarse
// (every coarse row of the band), and with `powers` also gives each its
// r^4 + g^4 + b^4 there, as coarse_powers does.
void coarse_rows_fill(frame_sampler& fs, const sampler_band& b, double* powers);
// Whether a block with these corners is filled (uniform) rather than listed:
// equal ident, top-left hit.
inline bool corners_uniform(const samplenode& tl, const samplenode& tr, const samplenode& bl,
                            const samplenode& br) {
    return tl.ident == br.ident && tl.ident == bl.ident && tl.ident == tr.ident && tl.hitquad;
}
// 3. Fills or lists the blocks whose origin row lies in the band, row by row,
// left to right: one whose corners have equal ident and whose top-left corner
// hit something is filled by block_fill; any other is appended at
// b.refine_end, so the list is in row-major order of the origins; fs.listed
// marks them (for the 4 x 8 blocks). The 4 x 8 blocks read their corners
// from fs.coarse (coarse_rows_fill first, for this band's rows and the row
// below them) and are compared and filled eight at a time.
void coarse_classify(frame_sampler& fs, sampler_band& b, int32_t cs, int32_t rs);
