#pragma once
// Completing the blocks listed in refine_list. refine_pass bisects them step by
// step: a position between two neighbours that show the same thing is
// interpolated from them without a ray, any other position is traced.
// halfpixel_pass then anti-aliases them horizontally: where a position and the
// one to its right hit different objects, a second ray half a pixel to the right
// is averaged in.
//
// Both build a position table once per call (offset j * grid_w + i and the ray
// direction parts xo, yo, each rounded to float), in row-major order of (i, j)
// with i within 0..4 and j within 0..8. For block origin (bx, by) the ray of
// sub-position (i, j) runs along (bxf + xo, byf + yo, 1), with bxf = bx * dx and
// byf = by * dy rounded to float once per block and the sums rounded to float.
#include <cstdint>

#include "engine/sampler/framegrid.h"

// render_frame, steps after the coarse pass and for the grid's last column and
// row: visits, in every listed block in list order, the sub-positions
// i = i0, i0 + si, ... <= i1 for each j = j0, j0 + sj, ... <= j1. A position that
// already has a primary sample is skipped. Otherwise, with A and B the samples
// at -(ni, nj) and +(ni, nj) (made and shaded by earlier passes):
//   - different ident: traced, shaded by the shade_samples that ends this call;
//   - same ident, A missed: a miss sample, frame word 0, no ray;
//   - same ident, A hit: hitquad, tex and ident from A, texu, texv and the light
//     levels as (A + B + 1) >> 1 in 32-bit wrap-around (mean rounded up), one
//     texel read, colour lit_texel(texel, light, 768) written to the frame.
// Interpolated samples are never listed or shaded but serve as neighbours later.
void refine_pass(int32_t i0, int32_t j0, int32_t i1, int32_t j1, int32_t si, int32_t sj, int32_t ni,
                 int32_t nj);

// render_frame, once per frame as halfpixel_pass(4, 8), after the refinement
// passes have sampled every position of the listed blocks. For every (i, j),
// i = 0..a, j = 0..b, of every listed block: C = the primary sample there and R
// = sample_grid of the next flat index (column 0 of the next row for the grid's
// extra column; null past the last position). Unless R exists and hit the same
// quadric as C, a ray half a pixel to the right of C is traced and, after its
// shading, the frame word becomes color_avg(C.color, H.color). A position on an
// edge shared by two listed blocks is traced on each visit; the later sample
// is kept and both visits write the same average.
//
// Half-pixel samples of a frame are limited to pool_capacity - grid_w * grid_h,
// the part of sample_pool that primary samples can never need: once that is
// used up, further positions get no half-pixel sample (their frame word keeps
// the primary colour), and a shared position keeps the sample of its earlier
// visit. A frame with that many object edges is not expected in the show.
void halfpixel_pass(int32_t a, int32_t b);

// The two passes on the blocks begin..end of a band, traced and shaded by the
// worker. The forms above run these on the default renderer's refine_list.
//
// A frame split into bands makes each band's top edge row first (see
// render_frame.cpp), so refine_pass finds a position on the edge between two
// bands already made, by the block that one thread's list order has make it.
// In halfpixel_pass the last visit's sample is kept: a band leaves to the
// band below it the positions on its bottom edge that listed blocks of that
// band visit. (Two visits of one position trace rays that differ in the
// rounding of the block origin's part.)
//
// A traced primary that misses sets its frame word to 0 when its position lies
// in a listed block or in the grid's last column or row (a filled block's
// word there keeps the fill).
void refine_pass(frame_sampler& fs, sampler_band& b, sampler_worker& w, const blockorigin* begin,
                 const blockorigin* end, int32_t i0, int32_t j0, int32_t i1, int32_t j1, int32_t si, int32_t sj,
                 int32_t ni, int32_t nj);
// `first` and `room` bound the half-pixel samples as described above: the
// call takes them from b.next on, and stops taking once b.next reaches
// first + room. b.half_demand counts the visits that asked for a sample.
void halfpixel_pass(frame_sampler& fs, sampler_band& b, sampler_worker& w, const blockorigin* begin,
                    const blockorigin* end, int32_t a, int32_t bb, samplenode* first, int32_t room);
