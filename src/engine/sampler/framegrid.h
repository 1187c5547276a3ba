#pragma once
// The sampler's shared data: the sample grid laid over the frame and the four
// heap arrays that hold one frame's samples. All passes of a frame read and
// write these; render_frame sets them up at the start of every frame.
//
// The grid has one position per pixel plus one extra column and one extra row
// (grid_w = width + 1, grid_h = height + 1), so that the blocks of the last
// block column and row have right and bottom corners. Flat index r * grid_w + c
// addresses both sample_grid and the frame buffer (row stride grid_w).
#include <cstdint>
#include <memory>

#include "engine/raytrace/samplenode.h"

struct framegrid {
    int32_t width, height;  // frame size of the current call
    int32_t grid_w, grid_h; // width + 1, height + 1
    float dx;               // ray x step per column: fov * 1.5 / width
    float x0;               // ray x of column 0: -(width + 1) * dx * 0.5
    float dy;               // ray y step per row: -fov * 0.9 / height
    float y0;               // ray y of row 0: -(height + 1) * dy * 0.5
};

// Written by framegrid_setup at the start of every render_frame, read by every pass.
extern framegrid frame_grid;

// render_frame, first thing each frame (tests call it alone): fills frame_grid.
// dx and dy are rounded to float first; x0 and y0 are computed from the rounded
// steps. The primary ray of position (c, r) runs along (c*dx + x0, r*dy + y0, 1).
void framegrid_setup(int32_t width, int32_t height, float fov);

// Origin of a block awaiting refinement (a grid position).
struct blockorigin {
    int32_t x, y;
};

// The four arrays have pool_capacity = 2 * grid_w * grid_h entries each (0
// before the first frame) and are kept from frame to frame; only a change of
// frame size reallocates them. Primary samples never exceed grid_w * grid_h
// (every pass skips a position that already has one), so half of sample_pool
// is always left for the half-pixel samples of halfpixel_pass.
extern std::unique_ptr<samplenode[]> sample_pool;      // every sample of the frame, taken through pool_next
extern std::unique_ptr<samplenode*[]> sample_grid;     // primary sample of each position, or null
extern std::unique_ptr<samplenode*[]> halfpixel_grid;  // half-pixel sample of a position (this pass only)
extern std::unique_ptr<blockorigin[]> refine_list;     // blocks awaiting refinement, up to refine_end
extern int32_t pool_capacity;
extern samplenode* pool_next;   // next free entry of sample_pool
extern blockorigin* refine_end; // one past the last listed block

// Number of times the four arrays have been (re)allocated since start; lets a
// caller see that a frame of unchanged size allocated nothing.
extern int32_t storage_allocations;

// render_frame, after framegrid_setup: makes the arrays fit frame_grid, releasing
// the old ones before allocating new ones when the size changed. The entry of
// sample_grid just past the last position (flat index grid_w * grid_h) is set to
// null here and is never written by a pass. Returns false if the memory could not
// be had; the arrays are then released, pool_capacity is 0 and no pass may run.
bool sample_storage_fit();
