// The render driver: frame set-up and the fixed sequence of sampling passes,
// on one thread or split into bands of block rows on a pool of threads.
#include "engine/sampler/render_frame.h"

#include <algorithm>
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

// Before a frame, the positions the last frame of this size set in the band
// that this one will not set anew: the coarse positions are overwritten by the
// coarse pass, so only those of the last frame's listed blocks (`listed` still
// marks them) and of the grid's last column and row are emptied. A block
// empties its rows 0 to 7 and its bottom edge too when the block below was not
// listed (else that block empties it as its top edge): no two bands write one
// position.
void clear_band(frame_sampler& fs, const sampler_band& b) {
    const framegrid& g = fs.grid;
    samplenode** grid = fs.sample_grid.get();
    const int32_t columns = block_columns(g), rows = block_rows(g);
    for (int32_t by = b.y_begin / 8; 8 * by < std::min(b.y_end, g.height); ++by) {
        for (int32_t bx = 0; bx < columns; ++bx) {
            if (!fs.listed[by * columns + bx]) continue;
            samplenode** base = grid + (8 * by) * g.grid_w + 4 * bx;
            std::fill(base + 1, base + 4, nullptr);
            for (int32_t j = 1; j < 8; ++j) std::fill(base + j * g.grid_w, base + j * g.grid_w + 5, nullptr);
            if (by + 1 == rows || !fs.listed[(by + 1) * columns + bx])
                std::fill(base + 8 * g.grid_w + 1, base + 8 * g.grid_w + 4, nullptr);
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
    b.rays = 0;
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
    return coarse_brightness(fs, 4, 8);
}

// Steps a (classification) to o on one thread, once the coarse samples are
// shaded, with the new positions (i, j) in each listed block and the
// neighbours they are compared with. Steps b to g work on the list of the
// coarse pass, i to k on the last column's blocks, m and n on the last row's.
//
// Steps b to g go block row by block row (b to f on a row, then g on the row
// above it, whose right neighbours at the grid's last column lie in this
// row) so that a row's samples are still in the caches when the next step
// comes to them. Every position still sees only what the pass order gives
// it: a step reads the positions its own block row made in earlier steps,
// coarse corners, and the rows above, which are finished. Half-pixel samples
// come from the pool's second half, counted from its start, so the room runs
// out at the same visit as if each step went over the whole list.
void passes_after_coarse(frame_sampler& fs, sampler_worker& w, const render_settings& st) {
    sampler_band& b = fs.band;
    const framegrid& g = fs.grid;
    coarse_classify(fs, b, 4, 8);            //    fill or list

    const block_origin* list = b.list;
    const block_origin* end = b.refine_end;
    // g: half-pixel rays beside object edges. The primaries of a frame never
    // exceed grid_w * grid_h, so this many entries of the pool are always
    // free to spare for them.
    const int32_t positions = g.grid_w * g.grid_h;
    const int32_t room = fs.pool_capacity - positions;
    sampler_band half = b;
    half.pool_next = fs.sample_pool.get() + positions;
    half.rays = 0;
    samplenode* const first = half.pool_next;
    const block_origin* above = nullptr;
    const block_origin* above_end = nullptr;
    for (const block_origin* row = list; row != end;) {
        const block_origin* row_end = row;
        while (row_end != end && row_end->y == row->y) ++row_end;
        for (const refine_step& step : listed_block_steps) refine_pass(fs, b, w, row, row_end, step);  // b to f
        if (above) halfpixel_pass(fs, half, w, above, above_end, 4, 8, first, room);
        above = row;
        above_end = row_end;
        row = row_end;
    }
    if (above) halfpixel_pass(fs, half, w, above, above_end, 4, 8, first, room);
    b.rays += half.rays;

    block_origin* edge = fs.edge_list.get();
    block_origin* edge_end = list_last_column(g, edge, 0, g.height);                          // h
    for (const refine_step& step : last_column_steps) refine_pass(fs, b, w, edge, edge_end, step);  // i to k
    edge_end = list_last_row(g, edge);                                                         // l
    for (const refine_step& step : last_row_steps) refine_pass(fs, b, w, edge, edge_end, step);     // m, n
    if (st.glow || st.saturate) final_filter(fs, st.glow);                                     // o: glow and saturation
    fs.rays = b.rays;
}

// ---- bands

// Pool entries a band's primaries can need: every position of its rows and of
// the row below them (the bottom edge of its last block row).
int64_t band_primaries(const framegrid& g, const sampler_band& b) {
    return static_cast<int64_t>(std::min(b.y_end, g.grid_h) - b.y_begin + 1) * g.grid_w;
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
// grid's last row. Returns the pool entries the bands need: their
// primaries, then room for half-pixel samples.
int64_t layout_bands(frame_sampler& fs, int32_t count) {
    const framegrid& g = fs.grid;
    const int32_t rows = block_rows(g);
    if (fs.band_count < count) fs.bands.reset(new sampler_band[count]);
    fs.band_count = count;
    int64_t entries = 0;
    for (int32_t i = 0; i < count; ++i) {
        sampler_band& b = fs.bands[i];
        b.y_begin = band_start(g, count, i);
        b.y_end = i + 1 == count ? g.grid_h : band_start(g, count, i + 1);
        entries += band_primaries(g, b);
    }
    // The half-pixel room of a single band: pool_capacity - grid_w * grid_h.
    const int64_t room = int64_t(g.grid_w) * g.grid_h;
    return entries + std::max<int64_t>(room, int64_t(halfpixel_visits) * block_columns(g) * rows);
}

// Each band's lists and pool part, now that the storage is there.
void place_bands(frame_sampler& fs) {
    const framegrid& g = fs.grid;
    samplenode* next = fs.sample_pool.get();
    for (int32_t i = 0; i < fs.band_count; ++i) {
        sampler_band& b = fs.bands[i];
        b.list = b.refine_end = fs.refine_list.get() + (b.y_begin / 8) * block_columns(g);
        b.pool_next = next;
        b.rays = 0;
        next += band_primaries(g, b);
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
    passes_after_coarse(fs, w, settings);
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
    passes_after_coarse(fs, w, settings);
}

float render_frame(frame_sampler& fs, worker_pool& pool, sampler_worker* workers, const trace_scene& scene,
                   packedcolor* frame, const render_settings& st) {
    if (!blocks_tile(st.width, st.height)) return -1.0f;
    const int32_t threads = pool.threads();
    {
        framegrid g;
        framegrid_setup(g, st.width, st.height, st.fov);
        const int32_t count = band_count(g, threads);
        if (threads == 1 || count == 1) return render_frame(fs, workers[0], scene, frame, st);
        fs.grid = g;
        const int64_t entries = layout_bands(fs, count);
        if (!setup_grid(fs, scene, frame, st, entries)) return -1.0f;
    }
    place_bands(fs);
    for (int32_t i = 0; i < threads; ++i) bind_worker(workers[i], fs, scene);
    const framegrid& g = fs.grid;
    const int32_t bands = fs.band_count;
    sampler_band* band = fs.bands.get();

    // The sample grid, emptied band by band (what the last frame set) or
    // whole.
    const bool only_what_was_set = fs.tracked;
    fs.tracked = true;
    pool.run(bands, [&](int i, int) {
        if (only_what_was_set) {
            clear_band(fs, band[i]);
        } else {
            samplenode** grid = fs.sample_grid.get();
            const int32_t end = std::min(band[i].y_end, g.grid_h);
            std::fill(grid + band[i].y_begin * g.grid_w, grid + end * g.grid_w, nullptr);
        }
    });
    // a: coarse corners, traced and shaded band by band, and their part of
    // the brightness.
    const int64_t coarse_count = coarse_power_count(g);
    fs.coarse_powers.resize(coarse_count);
    pool.run(bands, [&](int i, int wk) {
        coarse_trace(fs, band[i], workers[wk], 4, 8);
        shade_samples(workers[wk].ts, workers[wk].heads);
        coarse_powers(fs, band[i], fs.coarse_powers.data());
    });
    // The brightness (one running sum in row order) beside the classification.
    float brightness = 0.0f;
    pool.run(bands + 1, [&](int i, int) {
        if (i == bands) {
            brightness = coarse_brightness(fs.coarse_powers.data(), coarse_count);
        } else {
            coarse_classify(fs, band[i], 4, 8);
        }
    });
    // b to f, each pass on all bands before the next reads its samples.
    for (const refine_step& step : listed_block_steps) {
        pool.run(bands, [&](int i, int wk) {
            refine_pass(fs, band[i], workers[wk], band[i].list, band[i].refine_end, step);
        });
    }
    // g: half-pixel samples. Each band takes them from its own part of the
    // room after all primaries. Only a frame whose listed blocks might need
    // more half-pixel samples than the room holds runs this pass on one
    // thread, visiting the bands in order as a single band would, so that the
    // room runs out at the same visit.
    int64_t listed = 0;
    for (int32_t i = 0; i < bands; ++i) listed += band[i].refine_end - band[i].list;
    const int32_t room = fs.pool_capacity - g.grid_w * g.grid_h;
    samplenode* half_base = fs.sample_pool.get();
    for (int32_t i = 0; i < bands; ++i) half_base += band_primaries(g, band[i]);
    if (listed * halfpixel_visits <= room) {
        std::vector<samplenode*> first(bands);
        samplenode* next = half_base;
        for (int32_t i = 0; i < bands; ++i) {
            first[i] = next;
            next += (band[i].refine_end - band[i].list) * halfpixel_visits;
        }
        pool.run(bands, [&](int i, int wk) {
            sampler_band half = band[i];
            half.pool_next = first[i];
            half.rays = 0;
            halfpixel_pass(fs, half, workers[wk], half.list, half.refine_end, 4, 8, first[i], room);
            band[i].rays += half.rays;
        });
    } else {
        sampler_band half = band[0];
        half.y_begin = 0;  // every visit, as on one thread
        half.y_end = g.grid_h;
        half.pool_next = half_base;
        half.rays = 0;
        for (int32_t i = 0; i < bands; ++i)
            halfpixel_pass(fs, half, workers[0], band[i].list, band[i].refine_end, 4, 8, half_base, room);
        band[0].rays += half.rays;
    }
    // h to n: the last column's blocks of each band, and the last row's with
    // the last band.
    pool.run(bands, [&](int i, int wk) {
        sampler_band& b = band[i];
        sampler_worker& w = workers[wk];
        block_origin* edge = fs.edge_list.get() + b.y_begin / 8;
        block_origin* edge_end = list_last_column(g, edge, b.y_begin, b.y_end);
        for (const refine_step& step : last_column_steps) refine_pass(fs, b, w, edge, edge_end, step);
        if (i + 1 == bands) {
            edge = fs.edge_list.get() + block_rows(g);
            edge_end = list_last_row(g, edge);
            for (const refine_step& step : last_row_steps) refine_pass(fs, b, w, edge, edge_end, step);
        }
    });
    // o: glow and saturation.
    const int32_t pairs = g.grid_h >> 1;
    if (st.glow) {
        make_glow_schedule(fs);
        int32_t begin = 0;
        for (int32_t end : fs.glow_level_end) {
            const int32_t n = end - begin;
            const int32_t chunks = std::min(n, threads * 2);
            pool.run(chunks, [&](int c, int) {
                for (int32_t j = begin + n * c / chunks; j < begin + n * (c + 1) / chunks; ++j)
                    final_filter_pairs(fs, true, fs.glow_order[j], fs.glow_order[j] + 1);
            });
            begin = end;
        }
    } else if (st.saturate) {
        const int32_t chunks = std::min(pairs, threads * 2);
        pool.run(chunks, [&](int c, int) {
            final_filter_pairs(fs, false, pairs * c / chunks, pairs * (c + 1) / chunks);
        });
    }
    fs.rays = 0;
    for (int32_t i = 0; i < bands; ++i) fs.rays += band[i].rays;
    return brightness;
}

std::vector<int32_t> band_starts(const framegrid& g, int32_t threads) {
    std::vector<int32_t> starts;
    const int32_t count = threads > 1 ? band_count(g, threads) : 1;
    for (int32_t i = 0; i < count; ++i) starts.push_back(band_start(g, count, i));
    return starts;
}
