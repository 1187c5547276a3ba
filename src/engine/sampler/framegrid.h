#pragma once
// The sampler's shared data: the sample grid laid over the frame, the heap
// arrays that hold one frame's samples, the bands of block rows that the passes
// work through, and one worker's scratch. All passes of a frame read and write
// these; render_frame sets them up at the start of every frame. Whoever
// renders makes the records (one frame_sampler per frame in progress, one
// sampler_worker per thread) and keeps them from frame to frame.
//
// The grid has one position per pixel plus one extra column and one extra row
// (grid_w = width + 1, grid_h = height + 1), so that the blocks of the last
// block column and row have right and bottom corners. Flat index r * grid_w + c
// addresses both sample_grid and the frame buffer (row stride grid_w).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/raytrace/deferred_shading.h"
#include "engine/raytrace/samplenode.h"
#include "engine/raytrace/tracestate.h"
#include "engine/sampler/position_table.h"
#include "engine/scene/quadric.h"
#include "engine/support/large_array.h"
#include "engine/support/thread_governor.h"
#include "engine/support/worker_pool.h"

struct framegrid {
    int32_t width, height;  // frame size of the current call
    int32_t grid_w, grid_h; // width + 1, height + 1
    float dx;               // ray x step per column: fov * 1.5 / (8 * height / 5)
    float x0;               // ray x of column 0: -(width + 1) * dx * 0.5
    float dy;               // ray y step per row: -fov * 0.9 / height
    float y0;               // ray y of row 0: -(height + 1) * dy * 0.5
};

// render_frame, first thing each frame: fills g. dx and
// dy are rounded to float first; x0 and y0 are computed from the rounded steps.
// The primary ray of position (c, r) runs along (c*dx + x0, r*dy + y0, 1).
// The horizontal step is that of a picture of the same height at 16:10 (for
// 320 x 200 it is fov * 1.5 / 320): every size has the same vertical field,
// and a wider picture shows more at the sides.
void framegrid_setup(framegrid& g, int32_t width, int32_t height, float fov);

// Origin of a block awaiting refinement (a grid position).
struct block_origin {
    int32_t x, y;
};

struct band_sync;

// A run of block rows that one task of a pass covers: the blocks whose origin
// row y lies in [y_begin, y_end), the coarse rows among those rows (and row
// height for the last band), its listed blocks, and where its samples come
// from. A frame rendered on one thread has one band for the whole grid.
struct sampler_band {
    int32_t y_begin = 0, y_end = 0;
    block_origin* list = nullptr;        // its blocks awaiting refinement, in row-major order
    block_origin* refine_end = nullptr;  // one past its last listed block
    samplenode* pool_next = nullptr;     // its next free sample
    // Where its samples run out; then it takes the next chunk from `chunks`
    // (a band of a split frame). Null for a band that never runs out.
    samplenode* pool_end = nullptr;
    band_sync* chunks = nullptr;
    int32_t rays = 0;                    // primary rays it traced this frame
    // Half-pixel visits that asked for a sample: taken, left to the band
    // below, or gone without for want of room.
    int64_t half_demand = 0;
};

// One thread's scratch: its trace state and its per-quadric sample lists
// (heads[i] for quadric i of the frame, newest first), filled by its tracing
// and emptied by its shade_samples.
struct sampler_worker {
    tracestate ts{};
    samplenode* heads[quadric_pool_capacity + 1]{};
    std::vector<samplenode*> to_trace;  // a pass's samples, traced together once it has decided them all
    std::vector<float> column_x;        // the coarse pass's ray x per coarse column
    position_cache tables;              // the refinement steps' position tables
    std::vector<block_origin> blocks_above, blocks_own;  // a band's top edge, by the block that makes it
};

// The coarse samples of a frame again, row by row in structure-of-arrays
// form, for the classification and the fill's set-up eight blocks at a time:
// coarse sample (4 * c, 8 * r) at index r * stride + c of each plane. A row
// has block_columns + 1 entries and is padded to `stride` (a multiple of 8
// with room for eight more), so eight blocks and their right neighbours load
// in one go.
struct coarse_rows {
    enum plane { ident, hit, texu, texv, litr, litg, litb, color, planes };  // hit: -1 if hitquad, else 0
    int32_t stride = 0, rows = 0;
    std::unique_ptr<int32_t[]> values;        // planes * rows * stride
    std::unique_ptr<const texture*[]> tex;    // rows * stride
    int32_t* row(plane p, int32_t r) { return values.get() + (int64_t(p) * rows + r) * stride; }
    const int32_t* row(plane p, int32_t r) const { return values.get() + (int64_t(p) * rows + r) * stride; }
};

// What the bands of a frame split among threads tell each other while they
// run side by side (render_frame.cpp).
struct band_sync {
    // Per band: raised to 1 once its coarse rows are shaded, to 2 once its
    // blocks are listed and its top edge row is made.
    std::unique_ptr<pool_flag[]> flags;
    int32_t count = 0;
    std::atomic<int64_t> half_next{0};  // entries of the half-pixel room handed out
    // The bands' primaries come in chunks from the start of the pool, so
    // that a frame touches about as much of it as on one thread.
    static constexpr int32_t chunk = 1024;
    samplenode* chunk_base = nullptr;
    std::atomic<int64_t> chunk_next{0};
};

// One renderer's frame: the grid, the frame buffer and the sample storage,
// kept from frame to frame. pool_capacity = 2 * grid_w * grid_h as the design
// sizes it; only a change of frame size reallocates. The pool is not cleared
// (every field a pass reads was written earlier in the same frame), so only
// the part a frame uses becomes resident.
struct frame_sampler {
    framegrid grid{};
    packedcolor* frame = nullptr;
    float max_depth = 0.0f;
    const trace_scene* scene = nullptr;
    bool wide = true;  // the frame's render_settings::wide

    int32_t pool_capacity = 0;
    large_array<samplenode> sample_pool;           // every sample of the frame
    int64_t pool_size = 0;                         // entries allocated: pool_capacity, more for bands
    large_array<samplenode*> sample_grid;          // primary sample of each position, or null
    large_array<samplenode*> halfpixel_grid;       // half-pixel sample of a position (this pass only)
    std::unique_ptr<block_origin[]> refine_list;   // blocks awaiting refinement
    std::unique_ptr<block_origin[]> edge_list;     // blocks of the grid's last column or row
    std::unique_ptr<uint8_t[]> listed;             // per block (x / 4, y / 8): 1 when listed
    std::unique_ptr<uint8_t[]> listed_before;      // the same for the last frame (swapped each frame)
    coarse_rows coarse;                            // the coarse samples, once shaded
    int32_t allocations = 0;                       // (re)allocations since start

    sampler_band band;  // the whole grid, for a frame rendered on one thread
    std::unique_ptr<sampler_band[]> bands;  // for a frame split among threads
    int32_t band_count = 0, band_capacity = 0;
    std::unique_ptr<band_sync> sync;        // what the bands of a split frame tell each other
    // How many of the pool's threads a split frame uses: all of them, or
    // what the governor finds fastest when `adapt_threads` (the default).
    thread_governor governor;
    bool adapt_threads = true;
    // The final filter's row pairs by level, for a frame split among threads
    // (made once per size): pairs of one level read only rows of earlier ones.
    int32_t glow_pairs = -1;
    std::vector<int32_t> glow_order, glow_level_end;
    std::vector<double> coarse_powers;  // per coarse sample, for the brightness of a split frame
    int64_t rays = 0;                   // primary rays of the last frame, half-pixel rays included
    shading_recipes coarse_recipes;     // the coarse samples of a frame shaded by halves

    // After a frame rendered by the renderers of render_frame.h, only what that
    // frame set in sample_grid (its coarse positions, its listed blocks as
    // `listed` marks them, the last column and row) is cleared before the
    // next; any other use clears the whole grid.
    bool tracked = false;
};

// Blocks of the picture: width / 4 by height / 8.
inline int32_t block_columns(const framegrid& g) { return g.width / 4; }
inline int32_t block_rows(const framegrid& g) { return g.height / 8; }

// render_frame, after framegrid_setup: makes the arrays fit fs.grid, releasing
// the old ones before allocating new ones when the size changed. The entry of
// sample_grid just past the last position (flat index grid_w * grid_h) is null
// and is never written by a pass. Returns false if the memory could not be
// had; the arrays are then released, pool_capacity is 0 and no pass may run.
// With `pool_entries` above pool_capacity the pool gets at least that many
// entries (a frame split into bands needs room per band).
bool sample_storage_fit(frame_sampler& fs, int64_t pool_entries = 0);
