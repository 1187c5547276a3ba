#pragma once
// Filling a uniform block without casting a ray: the corners' texture
// coordinates and light are interpolated bilinearly with incremental fixed-point
// steps, and every pixel is re-textured from two texels (at the pixel and half a
// pixel to its right), so the block keeps the texture's detail.
#include <cstdint>

#include "engine/sampler/framegrid.h"

// Coarse pass classification, for each block whose four corners (x, y),
// (x + 4, y), (x, y + 8), (x + 4, y + 8) in sample_grid show the same thing
// (equal ident, top-left hit, all shaded). Writes the 4 x 8 frame words of
// columns x..x+3, rows y..y+7 of fs.frame, the top-left corner
// included; the right column and bottom row belong to the neighbouring blocks.
// The texture is the top-left corner's tex.
//
// Working values are the corners' values times 64, in 32-bit wrap-around
// arithmetic; each channel is ((t1 + t2) * light + 0x18000) >> 17, low 9 bits,
// which is lit_texel with bias 768 applied to the mean of the two texels.
//
// Eight pixels at a time with AVX2 where the processor has it and fs.wide
// allows (the same words).
void block_fill(const frame_sampler& fs, int32_t x, int32_t y);
// The coarse pass's classification: fills, as block_fill does, the uniform
// blocks of the block row at y whose block columns (x / 4) are given, in any
// order, from fs.coarse (eight blocks of one texture at a time with AVX2).
void block_fill_blocks(const frame_sampler& fs, int32_t y, const int32_t* blocks, int32_t count);
