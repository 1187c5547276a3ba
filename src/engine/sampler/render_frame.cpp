// The render driver: frame set-up and the fixed sequence of sampling passes.
#include "engine/sampler/render_frame.h"

#include "engine/raytrace/tracestate.h"
#include "engine/sampler/coarse_pass.h"
#include "engine/sampler/final_filter.h"
#include "engine/sampler/framegrid.h"
#include "engine/sampler/refine_pass.h"
#include "engine/sampler/trace_sample.h"
#include "engine/scene/quadric.h"

namespace {

// Lists the degenerate blocks of the grid's last column (one per 8 rows).
void list_last_column() {
    refine_end = refine_list.get();
    for (int32_t y = 0; y <= frame_grid.height - 8; y += 8) *refine_end++ = {frame_grid.width, y};
}

// Lists the degenerate blocks of the grid's last row (one per 4 columns).
void list_last_row() {
    refine_end = refine_list.get();
    for (int32_t x = 0; x <= frame_grid.width - 4; x += 4) *refine_end++ = {x, frame_grid.height};
}

}  // namespace

bool render_setup(packedcolor* frame, int32_t width, int32_t height, int32_t depth, float fov) {
    // The blocks must tile the picture exactly, or the corner look-ups of the
    // passes would leave the grid.
    if (width <= 0 || height <= 0 || width % 4 != 0 || height % 8 != 0) return false;
    trace_state.frame = frame;
    trace_state.max_depth = static_cast<float>(depth);
    framegrid_setup(width, height, fov);
    rays_traced = 0;
    if (!sample_storage_fit()) return false;

    refine_end = refine_list.get();
    pool_next = sample_pool.get();
    for (quadric* q = quadric_pool; q != quadric_pool_end; ++q) q->samples = nullptr;
    const int32_t positions = frame_grid.grid_w * frame_grid.grid_h;
    for (int32_t p = 0; p < positions; ++p) sample_grid[p] = nullptr;
    return true;
}

void render_frame(packedcolor* frame, int32_t width, int32_t height, int32_t depth, float fov) {
    if (!render_setup(frame, width, height, depth, fov)) return;  // the frame stays as cleared

    // Steps a to o, with the new positions (i, j) in each listed block and the
    // neighbours they are compared with. Steps b to g work on the list of the
    // coarse pass, i to k on the last column's blocks, m and n on the last row's.
    coarse_pass(4, 8);                       // a: corners (4k, 8m); fill or list
    refine_pass(0, 4, 4, 8, 4, 8, 0, 4);     // b: (0,4) (4,4), rows +-4
    refine_pass(2, 0, 4, 8, 4, 4, 2, 0);     // c: (2,0) (2,4) (2,8), columns +-2
    refine_pass(0, 2, 4, 8, 2, 4, 0, 2);     // d: i = 0,2,4 at j = 2,6, rows +-2
    refine_pass(1, 0, 4, 8, 2, 2, 1, 0);     // e: i = 1,3 at j = 0,2,..,8, columns +-1
    refine_pass(0, 1, 4, 8, 1, 2, 0, 1);     // f: i = 0..4 at j = 1,3,5,7, rows +-1
    halfpixel_pass(4, 8);                    // g: half-pixel rays beside object edges
    list_last_column();                      // h
    refine_pass(0, 4, 0, 8, 1, 8, 0, 4);     // i: (0,4), rows +-4
    refine_pass(0, 2, 0, 8, 1, 4, 0, 2);     // j: (0,2) (0,6), rows +-2
    refine_pass(0, 1, 0, 8, 1, 2, 0, 1);     // k: (0,1) (0,3) (0,5) (0,7), rows +-1
    list_last_row();                         // l
    refine_pass(2, 0, 4, 0, 4, 1, 2, 0);     // m: (2,0), columns +-2
    refine_pass(1, 0, 4, 0, 2, 1, 1, 0);     // n: (1,0) (3,0), columns +-1
    final_filter();                          // o: glow and 7-bit saturation
}
