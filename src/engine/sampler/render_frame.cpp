// The render driver: frame set-up and the fixed sequence of sampling passes.
#include "engine/sampler/render_frame.h"

#include <algorithm>

#include "engine/raytrace/batch_shading.h"
#include "engine/sampler/coarse_pass.h"
#include "engine/sampler/final_filter.h"
#include "engine/sampler/refine_pass.h"
#include "engine/sampler/trace_sample.h"
#include "engine/scene/scene.h"

namespace {

bool blocks_tile(int32_t width, int32_t height) {
    // The blocks must tile the picture exactly, or the corner look-ups of the
    // passes would leave the grid.
    return width > 0 && height > 0 && width % 4 == 0 && height % 8 == 0;
}

// The degenerate blocks of the grid's last column (one per 8 rows).
blockorigin* list_last_column(const framegrid& g, blockorigin* list) {
    for (int32_t y = 0; y <= g.height - 8; y += 8) *list++ = {g.width, y};
    return list;
}

// The degenerate blocks of the grid's last row (one per 4 columns).
blockorigin* list_last_row(const framegrid& g, blockorigin* list) {
    for (int32_t x = 0; x <= g.width - 4; x += 4) *list++ = {x, g.height};
    return list;
}

// Empties the sample grid: all of it, or only the positions that the last
// frame of this size set: the coarse positions, those of its listed blocks
// and the grid's last column and row.
void clear_sample_grid(frame_sampler& fs, bool only_what_was_set) {
    const framegrid& g = fs.grid;
    samplenode** grid = fs.sample_grid.get();
    if (!only_what_was_set) {
        std::fill(grid, grid + g.grid_w * g.grid_h, nullptr);
        return;
    }
    for (int32_t r = 0; r < g.grid_h; r += 8)
        for (int32_t c = 0; c < g.grid_w; c += 4) grid[r * g.grid_w + c] = nullptr;
    for (int32_t i = 0; i < fs.listed_count; ++i) {
        const blockorigin o = fs.refine_list[i];
        samplenode** base = grid + o.y * g.grid_w + o.x;
        for (int32_t j = 0; j <= 8; ++j) std::fill(base + j * g.grid_w, base + j * g.grid_w + 5, nullptr);
    }
    for (int32_t r = 0; r < g.grid_h; ++r) grid[r * g.grid_w + g.width] = nullptr;
    std::fill(grid + g.height * g.grid_w, grid + g.grid_h * g.grid_w, nullptr);
}

bool setup(frame_sampler& fs, sampler_worker& w, const trace_scene& scene, packedcolor* frame,
           const render_settings& st, bool track) {
    if (!blocks_tile(st.width, st.height)) return false;
    fs.frame = frame;
    fs.max_depth = static_cast<float>(st.depth);
    fs.scene = &scene;
    w.ts->frame = frame;
    w.ts->max_depth = fs.max_depth;
    w.ts->scene = &scene;
    framegrid_setup(fs.grid, st.width, st.height, st.fov);
    const int32_t allocations = fs.allocations;
    if (!sample_storage_fit(fs)) return false;
    clear_sample_grid(fs, track && fs.tracked && fs.allocations == allocations);
    fs.tracked = track;
    fs.listed_count = 0;

    sampler_band& b = fs.band;
    b.y_begin = 0;
    b.y_end = fs.grid.grid_h;
    b.list = b.list_end = fs.refine_list.get();
    b.next = fs.pool.get();
    b.rays = 0;
    std::fill(w.heads, w.heads + scene.count, nullptr);
    return true;
}

// Steps a to o, with the new positions (i, j) in each listed block and the
// neighbours they are compared with. Steps b to g work on the list of the
// coarse pass, i to k on the last column's blocks, m and n on the last row's.
float run_passes(frame_sampler& fs, sampler_worker& w, const render_settings& st, const render_hooks& hooks) {
    sampler_band& b = fs.band;
    const framegrid& g = fs.grid;

    coarse_trace(fs, b, w, 4, 8);            // a: corners (4k, 8m)
    if (hooks.before_lighting) hooks.before_lighting(hooks.context);
    shade_samples(*w.ts, w.heads);
    const float brightness = coarse_brightness(fs, 4, 8);
    coarse_classify(fs, b, 4, 8);            //    fill or list
    fs.listed_count = static_cast<int32_t>(b.list_end - b.list);

    const blockorigin* list = b.list;
    const blockorigin* end = b.list_end;
    refine_pass(fs, b, w, list, end, 0, 4, 4, 8, 4, 8, 0, 4);  // b: (0,4) (4,4), rows +-4
    refine_pass(fs, b, w, list, end, 2, 0, 4, 8, 4, 4, 2, 0);  // c: (2,0) (2,4) (2,8), columns +-2
    refine_pass(fs, b, w, list, end, 0, 2, 4, 8, 2, 4, 0, 2);  // d: i = 0,2,4 at j = 2,6, rows +-2
    refine_pass(fs, b, w, list, end, 1, 0, 4, 8, 2, 2, 1, 0);  // e: i = 1,3 at j = 0,2,..,8, columns +-1
    refine_pass(fs, b, w, list, end, 0, 1, 4, 8, 1, 2, 0, 1);  // f: i = 0..4 at j = 1,3,5,7, rows +-1
    // g: half-pixel rays beside object edges. The primaries taken so far plus
    // those that later passes may still take never exceed grid_w * grid_h, so
    // this many entries past the cursor are always free to spare.
    const int32_t room = fs.pool_capacity - g.grid_w * g.grid_h;
    halfpixel_pass(fs, b, w, list, end, 4, 8, b.next, room);

    blockorigin* edge = fs.edge_list.get();
    blockorigin* edge_end = list_last_column(g, edge);                       // h
    refine_pass(fs, b, w, edge, edge_end, 0, 4, 0, 8, 1, 8, 0, 4);            // i: (0,4), rows +-4
    refine_pass(fs, b, w, edge, edge_end, 0, 2, 0, 8, 1, 4, 0, 2);            // j: (0,2) (0,6), rows +-2
    refine_pass(fs, b, w, edge, edge_end, 0, 1, 0, 8, 1, 2, 0, 1);            // k: (0,1) (0,3) (0,5) (0,7)
    edge_end = list_last_row(g, edge);                                        // l
    refine_pass(fs, b, w, edge, edge_end, 2, 0, 4, 0, 4, 1, 2, 0);            // m: (2,0), columns +-2
    refine_pass(fs, b, w, edge, edge_end, 1, 0, 4, 0, 2, 1, 1, 0);            // n: (1,0) (3,0), columns +-1
    if (st.glow || st.saturate) final_filter(fs, st.glow);                    // o: glow and saturation
    return brightness;
}

}  // namespace

float render_frame(frame_sampler& fs, sampler_worker& w, const trace_scene& scene, packedcolor* frame,
                   const render_settings& settings, const render_hooks& hooks) {
    if (!setup(fs, w, scene, frame, settings, true)) return -1.0f;
    return run_passes(fs, w, settings, hooks);
}

bool render_setup(packedcolor* frame, int32_t width, int32_t height, int32_t depth, float fov) {
    const render_settings st = {width, height, depth, fov, glow_mode != 0};
    if (!setup(default_sampler, default_worker, global_trace_scene(), frame, st, false)) return false;
    std::fill(default_sampler.listed.get(),
              default_sampler.listed.get() + block_columns(frame_grid) * block_rows(frame_grid), uint8_t{0});
    for (quadric* q = quadric_pool; q != quadric_pool_end; ++q) q->samples = nullptr;
    return true;
}

void render_frame(packedcolor* frame, int32_t width, int32_t height, int32_t depth, float fov) {
    if (!render_setup(frame, width, height, depth, fov)) return;  // the frame stays as cleared
    const render_settings st = {width, height, depth, fov, glow_mode != 0};
    measured_brightness = run_passes(default_sampler, default_worker, st, {});
}
