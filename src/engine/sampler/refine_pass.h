#pragma once
// Completing the blocks listed in refine_list. refine_pass bisects them step by
// step: a position between two neighbours that show the same thing is
// interpolated from them without a ray, any other position is traced.
// halfpixel_pass then anti-aliases them horizontally: where a position and the
// one to its right hit different objects, a second ray half a pixel to the right
// is averaged in.
//
// Both use a position table (offset j * grid_w + i and the ray direction parts
// xo, yo, each rounded to float), in row-major order of (i, j) with i within
// 0..4 and j within 0..8. For block origin (bx, by) the ray of
// sub-position (i, j) runs along (bxf + xo, byf + yo, 1), with bxf = bx * dx and
// byf = by * dy rounded to float once per block and the sums rounded to float.
#include <cstdint>
#include <span>

#include "engine/sampler/framegrid.h"

// One refinement step: in every listed block, in list order, the
// sub-positions i = i0, i0 + si, ... <= i1 for each j = j0, j0 + sj, ... <= j1,
// each between its neighbours at -(ni, nj) and +(ni, nj).
struct refine_step {
    int32_t i0, j0, i1, j1, si, sj, ni, nj;
};

// The steps of a frame after its coarse pass, as both drivers of
// render_frame.cpp run them (the letters are the pass order's): b to f on the
// blocks the coarse pass listed, i to k on the blocks of the grid's last
// column, m and n on those of its last row.
inline constexpr refine_step refine_steps[] = {
    {0, 4, 4, 8, 4, 8, 0, 4},  // b: (0,4) (4,4), rows +-4
    {2, 0, 4, 8, 4, 4, 2, 0},  // c: (2,0) (2,4) (2,8), columns +-2
    {0, 2, 4, 8, 2, 4, 0, 2},  // d: i = 0,2,4 at j = 2,6, rows +-2
    {1, 0, 4, 8, 2, 2, 1, 0},  // e: i = 1,3 at j = 0,2,..,8, columns +-1
    {0, 1, 4, 8, 1, 2, 0, 1},  // f: i = 0..4 at j = 1,3,5,7, rows +-1
    {0, 4, 0, 8, 1, 8, 0, 4},  // i: (0,4), rows +-4
    {0, 2, 0, 8, 1, 4, 0, 2},  // j: (0,2) (0,6), rows +-2
    {0, 1, 0, 8, 1, 2, 0, 1},  // k: (0,1) (0,3) (0,5) (0,7)
    {2, 0, 4, 0, 4, 1, 2, 0},  // m: (2,0), columns +-2
    {1, 0, 4, 0, 2, 1, 1, 0},  // n: (1,0) (3,0), columns +-1
};
inline constexpr std::span<const refine_step> listed_block_steps{refine_steps, 5};   // b to f
inline constexpr std::span<const refine_step> last_column_steps{refine_steps + 5, 3};  // i to k
inline constexpr std::span<const refine_step> last_row_steps{refine_steps + 8, 2};     // m and n

// render_frame, each step of the table on the blocks begin..end of a band,
// traced and shaded by the worker. A position that already has a primary
// sample is skipped. Otherwise, with A and B the samples at -(ni, nj) and
// +(ni, nj) (made and shaded by earlier passes):
//   - different ident: traced, shaded by the shade_samples that ends this call;
//   - same ident, A missed: a miss sample, frame word 0, no ray;
//   - same ident, A hit: hitquad, tex and ident from A, texu, texv and the light
//     levels as (A + B + 1) >> 1 in 32-bit wrap-around (mean rounded up), one
//     texel read, colour lit_texel(texel, light, 768) written to the frame.
// Interpolated samples are never listed or shaded but serve as neighbours later.
//
// Two bands never write one position, and a position on the edge between
// two bands gets the sample that one thread's list order gives it. A frame
// split into bands makes each band's top edge row first (render_frame.cpp),
// so refine_pass finds a position on such an edge already made, by the block
// that one thread's list order has make it (the first visit). In
// halfpixel_pass the last visit's sample is kept: a band leaves to the band
// below it the positions on its bottom edge that listed blocks of that band
// visit. (Two visits of one position trace rays that differ in the rounding
// of the block origin's part.)
//
// A traced primary that misses sets its frame word to 0 when its position lies
// in a listed block or in the grid's last column or row (a filled block's
// word there keeps the fill).
void refine_pass(frame_sampler& fs, sampler_band& b, sampler_worker& w, const block_origin* begin,
                 const block_origin* end, const refine_step& step);

// render_frame, once per frame as halfpixel_pass(..., 4, 8, ...), after the
// refinement passes have sampled every position of the listed blocks. For
// every (i, j), i = 0..a, j = 0..bb, of every listed block begin..end: C = the
// primary sample there and R = sample_grid of the next flat index (column 0 of
// the next row for the grid's extra column; null past the last position).
// Unless R exists and hit the same quadric as C, a ray half a pixel to the
// right of C is traced and, after its shading, the frame word becomes
// color_avg(C.color, H.color). A position on an edge shared by two listed
// blocks is traced on each visit; the later sample is kept and both visits
// write the same average.
//
// Half-pixel samples are taken from b.pool_next on, and no more once
// b.pool_next reaches first + room: the driver gives them the part of
// sample_pool that primary samples can never need (pool_capacity - grid_w *
// grid_h entries). Once that is used up, further positions get no half-pixel
// sample (their frame word keeps the primary colour), and a shared position
// keeps the sample of its earlier visit. A frame with that many object edges
// is not expected in the show. b.half_demand counts the visits that asked for
// a sample (taken, left to the band below, or gone without).
void halfpixel_pass(frame_sampler& fs, sampler_band& b, sampler_worker& w, const block_origin* begin,
                    const block_origin* end, int32_t a, int32_t bb, samplenode* first, int32_t room);
