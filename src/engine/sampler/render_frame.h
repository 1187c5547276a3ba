#pragma once
// The adaptive sampler's driver: one frame of packed colours from the quadric pool.
#include <cstdint>

#include "engine/types/packedcolor.h"

// Frame loop, once per frame after scene_build: frame has row stride width + 1
// and (width + 1) * (height + 1) words; on return columns 0..width-1 of rows
// 0..height-1 hold colours with channels 0..127. Stores frame and depth in
// trace_state for the shading. The sample storage is allocated on the first call
// and on a change of size only. A size that the 4 x 8 blocks do not tile (width
// not a positive multiple of 4, height not of 8), or storage that cannot be
// allocated, renders nothing: the frame is left as it was given (cleared) and
// the next call tries again.
void render_frame(packedcolor* frame, int32_t width, int32_t height, int32_t depth, float fov);

// render_frame's set-up before its passes (tests run it to drive single passes):
// stores frame and depth in trace_state, fills frame_grid, fits the sample
// storage, resets pool_next, refine_end and rays_traced, and empties sample_grid
// and every quadric's sample list. Returns false, having set up nothing, for a
// size the blocks do not tile; false also if the storage could not be had.
bool render_setup(packedcolor* frame, int32_t width, int32_t height, int32_t depth, float fov);
