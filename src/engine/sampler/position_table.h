#pragma once
// The sub-positions a refinement step visits in every listed block, with the
// parts of their ray directions that do not depend on the block: built once
// per step and grid, kept in each worker's scratch (refine_pass.cpp).
#include <cstdint>

// One sub-position of a block, relative to the block origin.
struct block_position {
    int32_t offset;  // j * grid_w + i
    float xo, yo;    // ray direction without the block origin
    int8_t i, j;
};

// The largest table: every position (i, j), i = 0..4, j = 0..8, of a block and
// its right and bottom edges.
constexpr int max_block_positions = 5 * 9;

struct position_table {
    block_position entry[max_block_positions];
    int count = 0;
};

// The tables a worker built last, for its next calls with the same steps on
// the same grid (a frame rendered row by row asks for each of them once a row).
struct position_cache {
    struct key {
        int32_t i0, j0, i1, j1, si, sj, grid_w;
        float dx, x0, dy, y0;
        double ishift;
        bool operator==(const key&) const = default;
    };
    static constexpr int slots = 32;  // the eighteen tables of a frame, split or not
    key keys[slots];
    position_table tables[slots];
    int used = 0, next = 0;
};
