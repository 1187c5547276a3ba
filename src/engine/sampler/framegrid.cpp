// The sample grid record and the sampler's heap arrays.
#include "engine/sampler/framegrid.h"

#include <new>

framegrid frame_grid;

std::unique_ptr<samplenode[]> sample_pool;
std::unique_ptr<samplenode*[]> sample_grid;
std::unique_ptr<samplenode*[]> halfpixel_grid;
std::unique_ptr<blockorigin[]> refine_list;
int32_t pool_capacity = 0;
samplenode* pool_next = nullptr;
blockorigin* refine_end = nullptr;
int32_t storage_allocations = 0;

void framegrid_setup(int32_t width, int32_t height, float fov) {
    framegrid& g = frame_grid;
    g.width = width;
    g.height = height;
    g.grid_w = width + 1;
    g.grid_h = height + 1;
    g.dx = static_cast<float>(static_cast<double>(fov) * 1.5 / width);
    g.x0 = static_cast<float>(-static_cast<double>(width + 1) * g.dx * 0.5);
    g.dy = static_cast<float>(-static_cast<double>(fov) * 0.9 / height);
    g.y0 = static_cast<float>(-static_cast<double>(height + 1) * g.dy * 0.5);
}

static void release_storage() {
    sample_pool.reset();
    sample_grid.reset();
    halfpixel_grid.reset();
    refine_list.reset();
    pool_capacity = 0;
    pool_next = nullptr;
    refine_end = nullptr;
}

bool sample_storage_fit() {
    const int32_t positions = frame_grid.grid_w * frame_grid.grid_h;
    const int32_t capacity = 2 * positions;
    if (capacity == pool_capacity) return true;
    release_storage();
    // Value-initialised: every reference starts as null, so no pass can ever
    // meet an indeterminate pointer, even in entries it never wrote.
    sample_pool.reset(new (std::nothrow) samplenode[capacity]());
    sample_grid.reset(new (std::nothrow) samplenode*[capacity]());
    halfpixel_grid.reset(new (std::nothrow) samplenode*[capacity]());
    refine_list.reset(new (std::nothrow) blockorigin[capacity]());
    if (!sample_pool || !sample_grid || !halfpixel_grid || !refine_list) {
        release_storage();
        return false;
    }
    pool_capacity = capacity;
    ++storage_allocations;
    sample_grid[positions] = nullptr;
    return true;
}
