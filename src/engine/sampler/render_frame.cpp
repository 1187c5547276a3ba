// The render driver: frame set-up and the fixed sequence of sampling passes,
// on one thread or split into bands of block rows on a pool of threads.
#include "engine/sampler/render_frame.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/raytrace/batch_shading.h"
#include "engine/sampler/coarse_pass.h"
#include "engine/sampler/final_filter.h"
#include "engine/sampler/refine_pass.h"
#include "engine/sampler/trace_sample.h"
#include "engine/scene/scene.h"

namespace {

// Half-pixel visits of one listed block: i = 0..4, j = 0..8.
constexpr int32_t halfpixel_visits = 5 * 9;

bool blocks_tile(int32_t width, int32_t height) {
    // The blocks must tile the picture exactly, or the corner look-ups of the
    // passes would leave the grid.
    return width > 0 && height > 0 && width % 4 == 0 && height % 8 == 0;
}

// The degenerate blocks of the grid's last column (one per 8 rows) whose
// origin row lies in [y_begin, y_end).
block_origin* list_last_column(const framegrid& g, block_origin* list, int32_t y_begin, int32_t y_end) {
    for (int32_t y = y_begin; y <= g.height - 8 && y < y_end; y += 8) *list++ = {g.width, y};
    return list;
}

// The degenerate blocks of the grid's last row (one per 4 columns).
block_origin* list_last_row(const framegrid& g, block_origin* list) {
    for (int32_t x = 0; x <= g.width - 4; x += 4) *list++ = {x, g.height};
    return list;
}

inline uint64_t bytes8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Before a frame, the positions the last frame of this size set in the
// band's rows that this one will not set anew: the coarse positions are
// overwritten by the coarse pass, so only those of the last frame's listed
// blocks (`listed_before` marks them) and of the grid's last column and row
// are emptied. A band empties only positions of its own rows: the top edge of
// a block (row 8 * by) when that block or the one above it was listed, the
// rows below when the block was, so no two bands write one position.
void clear_band(frame_sampler& fs, const sampler_band& b) {
    const framegrid& g = fs.grid;
    samplenode** grid = fs.sample_grid.get();
    const uint8_t* before = fs.listed_before.get();
    const int32_t columns = block_columns(g);
    for (int32_t by = b.y_begin / 8; 8 * by < std::min(b.y_end, g.height); ++by) {
        const uint8_t* row = before + by * columns;
        const uint8_t* above = by > 0 ? row - columns : nullptr;
        for (int32_t bx = 0; bx < columns; ++bx) {
            // Eight blocks at a time where neither they nor those above were
            // listed (most of a frame).
            if (bx + 8 <= columns && bytes8(row + bx) == 0 && (!above || bytes8(above + bx) == 0)) {
                bx += 7;
                continue;
            }
            samplenode** base = grid + (8 * by) * g.grid_w + 4 * bx;
            if (row[bx]) {
                std::fill(base + 1, base + 4, nullptr);
                for (int32_t j = 1; j < 8; ++j) std::fill(base + j * g.grid_w, base + j * g.grid_w + 5, nullptr);
            } else if (above && above[bx]) {
                std::fill(base + 1, base + 4, nullptr);
            }
        }
    }
    const int32_t end = std::min(b.y_end, g.grid_h);
    for (int32_t r = b.y_begin; r < end; ++r)
        if (r % 8 != 0) grid[r * g.grid_w + g.width] = nullptr;
    if (end == g.grid_h)
        for (int32_t c = 0; c < g.width; ++c)
            if (c % 4 != 0) grid[g.height * g.grid_w + c] = nullptr;
}

// Empties the sample grid: all of it, or only what the last frame of this size
// set and this one will not set anew.
void clear_sample_grid(frame_sampler& fs, bool only_what_was_set) {
    const framegrid& g = fs.grid;
    if (!only_what_was_set) {
        std::fill(fs.sample_grid.get(), fs.sample_grid.get() + g.grid_w * g.grid_h, nullptr);
        return;
    }
    sampler_band whole;
    whole.y_begin = 0;
    whole.y_end = g.grid_h;
    clear_band(fs, whole);
}

void bind_worker(sampler_worker& w, const frame_sampler& fs, const trace_scene& scene) {
    w.ts.frame = fs.frame;
    w.ts.max_depth = fs.max_depth;
    w.ts.scene = &scene;
    w.ts.wide = fs.wide;
    std::fill(w.heads, w.heads + scene.count, nullptr);
}

// The frame's grid and storage without the clearing, which a split frame does
// band by band; fs.tracked says whether only what the last frame set needs
// clearing.
bool setup_grid(frame_sampler& fs, const trace_scene& scene, packedcolor* frame, const render_settings& st,
                int64_t pool_entries) {
    if (!blocks_tile(st.width, st.height)) return false;
    fs.frame = frame;
    fs.max_depth = static_cast<float>(st.depth);
    fs.scene = &scene;
    fs.wide = st.wide;
    framegrid_setup(fs.grid, st.width, st.height, st.fov);
    const int32_t allocations = fs.allocations;
    if (!sample_storage_fit(fs, pool_entries)) return false;
    if (fs.allocations != allocations) fs.tracked = false;
    std::swap(fs.listed, fs.listed_before);  // this frame lists anew; the clearing reads the last frame's
    return true;
}

// setup_grid and the clearing. `track`: clear only what the last frame set.
bool setup_frame(frame_sampler& fs, const trace_scene& scene, packedcolor* frame, const render_settings& st,
                 bool track, int64_t pool_entries) {
    if (!setup_grid(fs, scene, frame, st, pool_entries)) return false;
    clear_sample_grid(fs, track && fs.tracked);
    fs.tracked = track;
    return true;
}

void whole_grid_band(frame_sampler& fs) {
    sampler_band& b = fs.band;
    b.y_begin = 0;
    b.y_end = fs.grid.grid_h;
    b.list = b.refine_end = fs.refine_list.get();
    b.pool_next = fs.sample_pool.get();
    b.pool_end = nullptr;
    b.chunks = nullptr;
    b.rays = 0;
    b.half_demand = 0;
}

// Step a on the whole grid; the coarse samples shaded at once, or by halves
// (the first half here, for a frame whose light colours come later).
float coarse_step(frame_sampler& fs, sampler_worker& w, bool by_halves) {
    coarse_trace(fs, fs.band, w, 4, 8);      // a: corners (4k, 8m)
    if (by_halves) {
        shading_recipes& r = fs.coarse_recipes;
        r.clear();
        shade_geometry(w.ts, w.heads, r);
        // The brightness terms: a miss's is 0 (no light), a hit's follows
        // once its levels are known.
        const framegrid& g = fs.grid;
        fs.coarse_powers.assign(static_cast<size_t>(coarse_power_count(g)), 0.0);
        for (lit_sample& ls : r.samples) ls.slot = static_cast<int32_t>(coarse_power_index(g, ls.s->pixel));
        return 0.0f;
    }
    shade_samples(w.ts, w.heads);
    // The rows of arrays and the brightness terms in one visit of the samples.
    fs.coarse_powers.resize(static_cast<size_t>(coarse_power_count(fs.grid)));
    coarse_rows_fill(fs, fs.band, fs.coarse_powers.data());
    return coarse_brightness(fs.coarse_powers.data(), static_cast<int64_t>(fs.coarse_powers.size()));
}

// Steps b to f on the blocks [from, to).
void refine_listed(frame_sampler& fs, sampler_band& b, sampler_worker& w, const block_origin* from,
                   const block_origin* to) {
    for (const refine_step& step : listed_block_steps) refine_pass(fs, b, w, from, to, step);
}

// Steps b to g on the listed blocks [list, end) block row by block row: b to
// f on a row, then g on the row above it, whose right neighbours at the
// grid's last column lie in this row, so that a row's samples are still in
// the caches when the next step comes to them. Every position still sees
// only what the pass order gives it: a step reads the positions its own block
// row made in earlier steps, coarse corners, and the rows above, which are
// finished. Half-pixel samples come from `half`, bounded by first + room.
// before_last() runs before the last block row is refined.
template <class F>
void refine_rows(frame_sampler& fs, sampler_band& b, sampler_worker& w, const block_origin* list,
                 const block_origin* end, sampler_band& half, samplenode* first, int32_t room, F before_last) {
    const block_origin* above = nullptr;
    const block_origin* above_end = nullptr;
    for (const block_origin* row = list; row != end;) {
        const block_origin* row_end = row;
        while (row_end != end && row_end->y == row->y) ++row_end;
        if (row_end == end) before_last();
        refine_listed(fs, b, w, row, row_end);
        if (above) halfpixel_pass(fs, half, w, above, above_end, 4, 8, first, room);
        above = row;
        above_end = row_end;
        row = row_end;
    }
    if (above) halfpixel_pass(fs, half, w, above, above_end, 4, 8, first, room);
}

// Steps h to k on the grid's last column in the rows [y_begin, y_end), and
// with `last_row` l to n on its last row.
void refine_grid_edges(frame_sampler& fs, sampler_band& b, sampler_worker& w, int32_t y_begin, int32_t y_end,
                       bool last_row) {
    const framegrid& g = fs.grid;
    block_origin* edge = fs.edge_list.get() + y_begin / 8;
    block_origin* edge_end = list_last_column(g, edge, y_begin, y_end);                           // h
    for (const refine_step& step : last_column_steps) refine_pass(fs, b, w, edge, edge_end, step);  // i to k
    if (!last_row) return;
    edge = fs.edge_list.get() + block_rows(g);
    edge_end = list_last_row(g, edge);                                                            // l
    for (const refine_step& step : last_row_steps) refine_pass(fs, b, w, edge, edge_end, step);     // m, n
}

// Steps a (classification) to o on one thread, once the coarse samples are
// shaded (and, with `rows_filled`, copied into the coarse rows), with the new
// positions (i, j) in each listed block and the neighbours they are compared
// with. Steps b to g work on the list of the coarse pass, block row by block
// row (refine_rows), i to k on the last column's blocks, m and n on the last
// row's. Half-pixel samples come from the pool's second half, counted from
// its start, so the room runs out at the same visit as if each step went
// over the whole list.
void passes_after_coarse(frame_sampler& fs, sampler_worker& w, const render_settings& st, bool rows_filled) {
    sampler_band& b = fs.band;
    const framegrid& g = fs.grid;
    if (!rows_filled) coarse_rows_fill(fs, b, nullptr);
    coarse_classify(fs, b, 4, 8);            //    fill or list
    // g: half-pixel rays beside object edges. The primaries of a frame never
    // exceed grid_w * grid_h, so this many entries of the pool are always
    // free to spare for them.
    const int32_t positions = g.grid_w * g.grid_h;
    const int32_t room = fs.pool_capacity - positions;
    sampler_band half = b;
    half.pool_next = fs.sample_pool.get() + positions;
    half.pool_end = nullptr;
    half.rays = 0;
    refine_rows(fs, b, w, b.list, b.refine_end, half, half.pool_next, room, [] {});
    b.rays += half.rays;
    refine_grid_edges(fs, b, w, 0, g.height, true);                          // h to n
    if (st.glow || st.saturate) final_filter(fs, st.glow);                    // o: glow and saturation
    fs.rays = b.rays;
}

// ---- bands

// Pool entries the primaries of `bands` bands can need: one per position,
// and the unused rest of each band's last chunk.
int64_t primaries_room(const framegrid& g, int32_t bands) {
    return int64_t(g.grid_w) * g.grid_h + int64_t(bands) * band_sync::chunk;
}

// Bands of a frame split among `threads` threads: a band of at least two
// block rows keeps the shared edges few.
int32_t band_count(const framegrid& g, int32_t threads) {
    return std::max(1, std::min(threads * 3, block_rows(g) / 2));
}

// First grid row of band i of `count` bands of nearly equal height.
int32_t band_start(const framegrid& g, int32_t count, int32_t i) {
    return 8 * (block_rows(g) * i / count);
}

// Splits the block rows into `count` bands; the last band also covers the
// grid's last row. Returns the pool entries that bands need, for `most`
// bands at most: their primaries, then room for half-pixel samples.
int64_t layout_bands(frame_sampler& fs, int32_t count, int32_t most) {
    const framegrid& g = fs.grid;
    const int32_t rows = block_rows(g);
    if (fs.band_capacity < count) {
        fs.bands.reset(new sampler_band[count]);
        fs.band_capacity = count;
    }
    fs.band_count = count;
    for (int32_t i = 0; i < count; ++i) {
        sampler_band& b = fs.bands[i];
        b.y_begin = band_start(g, count, i);
        b.y_end = i + 1 == count ? g.grid_h : band_start(g, count, i + 1);
    }
    const int64_t entries = primaries_room(g, std::max(count, most));
    // Room for the half-pixel samples of every listed block (the bands take
    // their parts as they come), and at least that of a single band,
    // pool_capacity - grid_w * grid_h. Only what a frame takes is touched.
    const int64_t room = int64_t(g.grid_w) * g.grid_h;
    return entries + std::max<int64_t>(room, int64_t(halfpixel_visits) * block_columns(g) * rows);
}

// The top edge of a band that does not start at row 0, before any other
// band looks at it: the positions of row y_begin between the corners of the
// blocks listed on either side (steps c and e restricted to that row), and
// column 0 of the band's first block when it is listed (steps b, d and f
// restricted to that column: the band above reads (0, y_begin + 1) as the
// right neighbour of its last position). Each is made as one thread makes it:
// by the block above where that is listed, which comes first in list order,
// else by the band's own block. Whether a block above is listed follows from
// the coarse samples alone, as its own band decides it at the same time.
void make_top_edge(frame_sampler& fs, sampler_band& b, sampler_worker& w) {
    const framegrid& g = fs.grid;
    const int32_t y = b.y_begin;
    samplenode* const* grid = fs.sample_grid.get();
    std::vector<block_origin>& above = w.blocks_above;
    std::vector<block_origin>& own = w.blocks_own;
    above.clear();
    own.clear();
    const block_origin* first_row_end = b.list;
    while (first_row_end != b.refine_end && first_row_end->y == y) ++first_row_end;
    const block_origin* o = b.list;
    for (int32_t x = 0; x < g.width; x += 4) {
        const samplenode* const* tl = grid + (y - 8) * g.grid_w + x;
        const samplenode* const* bl = grid + y * g.grid_w + x;
        const bool listed_above = !corners_uniform(*tl[0], *tl[4], *bl[0], *bl[4]);
        const bool listed_own = o != first_row_end && o->x == x;
        if (listed_own) ++o;
        if (listed_above) {
            above.push_back({x, y - 8});
        } else if (listed_own) {
            own.push_back({x, y});
        }
    }
    const block_origin* ab = above.data();
    const block_origin* ae = ab + above.size();
    const block_origin* ob = own.data();
    const block_origin* oe = ob + own.size();
    static constexpr refine_step bottom_c = {2, 8, 4, 8, 4, 1, 2, 0};  // c: (2,8), columns +-2
    static constexpr refine_step top_c = {2, 0, 4, 0, 4, 1, 2, 0};     //    (2,0)
    static constexpr refine_step bottom_e = {1, 8, 4, 8, 2, 1, 1, 0};  // e: (1,8) (3,8), columns +-1
    static constexpr refine_step top_e = {1, 0, 4, 0, 2, 1, 1, 0};     //    (1,0) (3,0)
    static constexpr refine_step left_column[] = {
        {0, 4, 0, 4, 1, 1, 0, 4},  // b: (0,4), rows +-4
        {0, 2, 0, 2, 1, 1, 0, 2},  // d: (0,2), rows +-2
        {0, 1, 0, 1, 1, 1, 0, 1},  // f: (0,1), rows +-1
    };
    refine_pass(fs, b, w, ab, ae, bottom_c);
    refine_pass(fs, b, w, ob, oe, top_c);
    refine_pass(fs, b, w, ab, ae, bottom_e);
    refine_pass(fs, b, w, ob, oe, top_e);
    if (b.list != first_row_end && b.list->x == 0)
        for (const refine_step& step : left_column) refine_pass(fs, b, w, b.list, b.list + 1, step);
}

// Each band's lists and its first chunk to come, now that the storage is
// there.
void place_bands(frame_sampler& fs, band_sync& sync) {
    const framegrid& g = fs.grid;
    sync.chunk_base = fs.sample_pool.get();
    sync.chunk_next.store(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < fs.band_count; ++i) {
        sampler_band& b = fs.bands[i];
        b.list = b.refine_end = fs.refine_list.get() + (b.y_begin / 8) * block_columns(g);
        b.pool_next = b.pool_end = nullptr;
        b.chunks = &sync;
        b.rays = 0;
        b.half_demand = 0;
    }
}

// Row pairs of the final filter by level: a pair reads the rows of pairs
// nearer the centre, so the pairs of one level read only rows that earlier
// levels finished and can run side by side.
void make_glow_schedule(frame_sampler& fs) {
    const int32_t h = fs.grid.grid_h >> 1;
    if (fs.glow_pairs == h) return;
    fs.glow_pairs = h;
    auto pair_of_row = [h](int32_t row) {
        const int32_t r = row & ~1;
        return r >= h ? r - h : h - 1 - r;
    };
    std::vector<int32_t> level(h, 0);
    int32_t levels = 0;
    for (int32_t k = 0; k < h; ++k) {
        const int32_t r = (k % 2 == 0) ? h + k : h - k - 1;
        const int32_t src = (h + r) >> 1;
        int32_t l = 0;
        for (int32_t row : {src, src + 1}) {
            const int32_t d = pair_of_row(row);
            if (d != k) l = std::max(l, level[d] + 1);
        }
        level[k] = l;
        levels = std::max(levels, l + 1);
    }
    fs.glow_order.clear();
    fs.glow_level_end.clear();
    for (int32_t l = 0; l < levels; ++l) {
        for (int32_t k = 0; k < h; ++k)
            if (level[k] == l) fs.glow_order.push_back(k);
        fs.glow_level_end.push_back(static_cast<int32_t>(fs.glow_order.size()));
    }
}

}  // namespace

float coarse_lighting(frame_sampler& fs, sampler_worker& w) {
    bind_worker(w, fs, *fs.scene);
    shading_recipes& r = fs.coarse_recipes;
    shade_sample_levels(w.ts, r);
    double* powers = fs.coarse_powers.data();
    for (size_t k = 0; k < r.samples.size(); ++k) powers[r.samples[k].slot] = level_powers(r.sample_lit[k].lit);
    return coarse_brightness(powers, static_cast<int64_t>(fs.coarse_powers.size()));
}

bool render_setup(frame_sampler& fs, sampler_worker& w, const trace_scene& scene, packedcolor* frame,
                  const render_settings& settings) {
    if (!setup_frame(fs, scene, frame, settings, true, 0)) return false;
    whole_grid_band(fs);
    bind_worker(w, fs, scene);
    return true;
}

float render_frame(frame_sampler& fs, sampler_worker& w, const trace_scene& scene, packedcolor* frame,
                   const render_settings& settings) {
    if (!render_setup(fs, w, scene, frame, settings)) return -1.0f;
    const float brightness = coarse_step(fs, w, false);
    passes_after_coarse(fs, w, settings, true);
    return brightness;
}

bool render_frame_begin(frame_sampler& fs, sampler_worker& w, const trace_scene& scene, packedcolor* frame,
                        const render_settings& settings) {
    if (!render_setup(fs, w, scene, frame, settings)) return false;
    coarse_step(fs, w, true);
    return true;
}

void render_frame_finish(frame_sampler& fs, sampler_worker& w, const render_settings& settings) {
    bind_worker(w, fs, *fs.scene);
    shade_path_levels(w.ts, fs.coarse_recipes);
    shade_colours(w.ts, fs.coarse_recipes);
    passes_after_coarse(fs, w, settings, false);
}

namespace {

float split_frame(frame_sampler& fs, worker_pool& pool, int32_t threads, sampler_worker* workers,
                  const trace_scene& scene, packedcolor* frame, const render_settings& st);

}  // namespace

float render_frame(frame_sampler& fs, worker_pool& pool, sampler_worker* workers, const trace_scene& scene,
                   packedcolor* frame, const render_settings& st) {
    if (!blocks_tile(st.width, st.height)) return -1.0f;
    const int32_t most = pool.threads();
    if (most == 1) return render_frame(fs, workers[0], scene, frame, st);
    const int32_t threads = fs.adapt_threads ? fs.governor.threads(most) : most;
    const auto start = std::chrono::steady_clock::now();
    const float brightness = threads == 1 ? render_frame(fs, workers[0], scene, frame, st)
                                          : split_frame(fs, pool, threads, workers, scene, frame, st);
    if (fs.adapt_threads)
        fs.governor.record(threads, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return brightness;
}

namespace {

float split_frame(frame_sampler& fs, worker_pool& pool, int32_t threads, sampler_worker* workers,
                  const trace_scene& scene, packedcolor* frame, const render_settings& st) {
    {
        framegrid g;
        framegrid_setup(g, st.width, st.height, st.fov);
        const int32_t count = band_count(g, threads);
        if (count == 1) return render_frame(fs, workers[0], scene, frame, st);
        fs.grid = g;
        const int64_t entries = layout_bands(fs, count, band_count(g, pool.threads()));
        if (!setup_grid(fs, scene, frame, st, entries)) return -1.0f;
    }
    // Every worker, not only the first `threads`: a helper still taking the
    // tasks of the pool's last job can take one of this job's with its own
    // index.
    for (int32_t i = 0; i < pool.threads(); ++i) bind_worker(workers[i], fs, scene);
    const framegrid& g = fs.grid;
    const int32_t bands = fs.band_count;
    sampler_band* band = fs.bands.get();
    if (!fs.sync) fs.sync = std::make_unique<band_sync>();
    band_sync& sync = *fs.sync;
    if (sync.count < bands) {
        sync.flags = std::make_unique<pool_flag[]>(bands);
        sync.count = bands;
    }
    for (int32_t i = 0; i < bands; ++i) sync.flags[i].reset();
    sync.half_next.store(0, std::memory_order_relaxed);
    place_bands(fs, sync);
    samplenode* const half_base = fs.sample_pool.get() + primaries_room(g, bands);

    // One job: each band traces and shades its coarse corners and then
    // completes its blocks on its own (b to g row by row, h to k on its part
    // of the last column, the last band l to n), beside the brightness (one
    // running sum in row order, the last task). A band raises its flag to 1
    // once its coarse rows are shaded and to 2 once it has listed its blocks
    // and made its top edge row (make_top_edge). It traces the coarse rows
    // after its first down to and with the first row of the band below (the
    // bottom corners of its last blocks), so that it waits only for the band
    // above before it classifies; the band above waits for the 2 only before
    // it comes to its own last block row, whose bottom edge it is, and leaves
    // to this band the half-pixel visits that this band's blocks make there
    // (the later ones in list order). A task thus waits only for earlier
    // tasks, or for a step of the next one that needs no later task, which
    // the pool's order allows.
    const bool only_what_was_set = fs.tracked;
    fs.tracked = true;
    const int64_t coarse_count = coarse_power_count(g);
    fs.coarse_powers.resize(coarse_count);
    pool_flag* flag = sync.flags.get();
    // The coarse rows that band i traces: [first, last] in grid rows.
    auto coarse_first = [&](int32_t i) { return i == 0 ? 0 : band[i].y_begin + 8; };
    auto coarse_last = [&](int32_t i) { return std::min(band[i].y_end, g.height); };
    float brightness = 0.0f;
    pool.run_on(threads, bands + 1, [&](int task, int wk) {
        if (task == bands) {
            float sum = 0.0f;
            const int64_t columns = (g.grid_w + 3) / 4;
            for (int32_t i = 0; i < bands; ++i) {
                flag[i].wait_for(1);
                sum = coarse_power_sum(sum, fs.coarse_powers.data(), coarse_first(i) / 8 * columns,
                                       (coarse_last(i) / 8 + 1) * columns);
            }
            brightness = coarse_brightness_of(sum, coarse_count);
            return;
        }
        const int32_t i = task;
        sampler_band& b = band[i];
        sampler_worker& w = workers[wk];
        if (only_what_was_set) {
            clear_band(fs, b);
        } else {
            // All of the band's rows but the coarse positions of its first,
            // which the band above traces.
            samplenode** grid = fs.sample_grid.get();
            samplenode** first = grid + b.y_begin * g.grid_w;
            for (int32_t c = 0; c < g.grid_w; ++c)
                if (c % 4 != 0 || i == 0) first[c] = nullptr;
            std::fill(first + g.grid_w, grid + std::min(b.y_end, g.grid_h) * g.grid_w, nullptr);
        }
        {
            sampler_band rows = b;
            rows.y_begin = coarse_first(i);
            rows.y_end = coarse_last(i) + 1;
            coarse_trace(fs, rows, w, 4, 8);
            shade_samples(w.ts, w.heads);
            coarse_rows_fill(fs, rows, fs.coarse_powers.data());
            b.pool_next = rows.pool_next;
            b.pool_end = rows.pool_end;
            b.rays = rows.rays;
        }
        flag[i].raise(1);
        // The first coarse row, and the row above it for the top edge, come
        // from the bands above (a band has at least two block rows, so both
        // from the one above but for band 1, whose first is band 0's too).
        if (i > 0) flag[i - 1].wait_for(1);
        coarse_classify(fs, b, 4, 8);
        if (i > 0) make_top_edge(fs, b, w);
        flag[i].raise(2);
        const int64_t listed = b.refine_end - b.list;
        sampler_band half = b;
        half.pool_next = half_base + sync.half_next.fetch_add(listed * halfpixel_visits, std::memory_order_relaxed);
        half.pool_end = nullptr;  // its room is the limit
        half.rays = 0;
        half.half_demand = 0;
        const int32_t room = static_cast<int32_t>(listed * halfpixel_visits);
        refine_rows(fs, b, w, b.list, b.refine_end, half, half.pool_next, room, [&] {
            const block_origin& last = b.refine_end[-1];
            if (i + 1 < bands && last.y + 8 == b.y_end) flag[i + 1].wait_for(2);
        });
        b.rays += half.rays;
        b.half_demand = half.half_demand;
        refine_grid_edges(fs, b, w, b.y_begin, b.y_end, i + 1 == bands);
    });

    // A frame whose half-pixel visits would outgrow the room that one thread
    // has for them (pool_capacity - grid_w * grid_h) runs out of it at a
    // visit that only one thread's order decides: it is rendered again on
    // one thread. No frame of the show comes near it.
    int64_t demand = 0;
    for (int32_t i = 0; i < bands; ++i) demand += band[i].half_demand;
    if (demand > fs.pool_capacity - int64_t(g.grid_w) * g.grid_h) return render_frame(fs, workers[0], scene, frame, st);

    // o: glow and saturation.
    const int32_t pairs = g.grid_h >> 1;
    if (st.glow) {
        make_glow_schedule(fs);
        int32_t begin = 0;
        for (int32_t end : fs.glow_level_end) {
            const int32_t n = end - begin;
            const int32_t chunks = std::min(n, threads * 2);
            pool.run_on(threads, chunks, [&](int c, int) {
                for (int32_t j = begin + n * c / chunks; j < begin + n * (c + 1) / chunks; ++j)
                    final_filter_pairs(fs, true, fs.glow_order[j], fs.glow_order[j] + 1);
            });
            begin = end;
        }
    } else if (st.saturate) {
        const int32_t chunks = std::min(pairs, threads * 2);
        pool.run_on(threads, chunks, [&](int c, int) {
            final_filter_pairs(fs, false, pairs * c / chunks, pairs * (c + 1) / chunks);
        });
    }
    fs.rays = 0;
    for (int32_t i = 0; i < bands; ++i) fs.rays += band[i].rays;
    return brightness;
}

}  // namespace

std::vector<int32_t> band_starts(const framegrid& g, int32_t threads) {
    std::vector<int32_t> starts;
    const int32_t count = threads > 1 ? band_count(g, threads) : 1;
    for (int32_t i = 0; i < count; ++i) starts.push_back(band_start(g, count, i));
    return starts;
}
