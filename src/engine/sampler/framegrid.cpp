// The sample grid record and the sampler's heap arrays.
#include "engine/sampler/framegrid.h"

#include <new>

void framegrid_setup(framegrid& g, int32_t width, int32_t height, float fov) {
    g.width = width;
    g.height = height;
    g.grid_w = width + 1;
    g.grid_h = height + 1;
    const double width_at_16_10 = (8.0 * height) / 5.0;
    g.dx = static_cast<float>(static_cast<double>(fov) * 1.5 / width_at_16_10);
    g.x0 = static_cast<float>(-static_cast<double>(width + 1) * g.dx * 0.5);
    g.dy = static_cast<float>(-static_cast<double>(fov) * 0.9 / height);
    g.y0 = static_cast<float>(-static_cast<double>(height + 1) * g.dy * 0.5);
}

static void release_storage(frame_sampler& fs) {
    fs.sample_pool.reset();
    fs.sample_grid.reset();
    fs.halfpixel_grid.reset();
    fs.refine_list.reset();
    fs.edge_list.reset();
    fs.listed.reset();
    fs.listed_before.reset();
    fs.coarse = coarse_rows{};
    fs.pool_capacity = 0;
    fs.pool_size = 0;
    fs.band = sampler_band{};
    fs.tracked = false;
}

bool sample_storage_fit(frame_sampler& fs, int64_t pool_entries) {
    const framegrid& g = fs.grid;
    const int32_t positions = g.grid_w * g.grid_h;
    const int32_t capacity = 2 * positions;
    if (pool_entries < capacity) pool_entries = capacity;
    if (capacity == fs.pool_capacity) {
        if (pool_entries <= fs.pool_size) return true;
        // More room for bands: only the pool grows; what the grids hold stays.
        large_array<samplenode> pool = make_large_array<samplenode>(pool_entries);
        if (!pool) return false;
        fs.sample_pool = std::move(pool);
        fs.pool_size = pool_entries;
        fs.tracked = false;  // the grid points into the old pool
        ++fs.allocations;
        return true;
    }
    release_storage(fs);
    const int32_t blocks = block_columns(g) * block_rows(g);
    // All three come zeroed from the kernel and only what a frame uses is
    // touched: every field of the pool that a pass reads was written earlier
    // in the same frame, and the grids start null, so no pass can ever meet
    // an indeterminate pointer, even in entries it never wrote.
    fs.sample_pool = make_large_array<samplenode>(pool_entries);
    fs.sample_grid = make_large_array<samplenode*>(positions + 1);
    fs.halfpixel_grid = make_large_array<samplenode*>(positions);
    fs.refine_list.reset(new (std::nothrow) block_origin[blocks]);
    fs.edge_list.reset(new (std::nothrow) block_origin[block_columns(g) + block_rows(g)]);
    fs.listed.reset(new (std::nothrow) uint8_t[blocks]());
    fs.listed_before.reset(new (std::nothrow) uint8_t[blocks]());
    coarse_rows& cr = fs.coarse;
    cr.stride = (block_columns(g) + 1 + 8 + 7) / 8 * 8;
    cr.rows = block_rows(g) + 1;
    const int64_t coarse_entries = int64_t(cr.stride) * cr.rows;
    cr.values.reset(new (std::nothrow) int32_t[coarse_entries * coarse_rows::planes]());
    cr.tex.reset(new (std::nothrow) const texture*[coarse_entries]());
    if (!fs.sample_pool || !fs.sample_grid || !fs.halfpixel_grid || !fs.refine_list || !fs.edge_list || !fs.listed ||
        !fs.listed_before || !cr.values || !cr.tex) {
        release_storage(fs);
        return false;
    }
    fs.pool_capacity = capacity;
    fs.pool_size = pool_entries;
    ++fs.allocations;
    return true;
}
