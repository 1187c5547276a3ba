#include "engine/texture/texture.h"

#include <vector>

namespace {

constexpr int32_t full_scale = 0xFFFFF;  // 20-bit fixed point; a texel n is n << 16

// Grid cell in row y, column x, both wrapping at 256 so the texture tiles.
inline int32_t& cell(int32_t* grid, int x, int y) { return grid[(y & 255) * texture_size + (x & 255)]; }

// Kernel (-3, 19, 19, -3) along (dx, dy), centred on (x, y); 32 times the estimate.
inline int32_t taps(int32_t* g, int x, int y, int dx, int dy) {
    return 19 * (cell(g, x - dx, y - dy) + cell(g, x + dx, y + dy)) -
           3 * (cell(g, x - 3 * dx, y - 3 * dy) + cell(g, x + 3 * dx, y + 3 * dy));
}

}  // namespace

void interp_pass(int32_t* upsample_grid, int32_t steps, int32_t direction) {
    int32_t* const g = upsample_grid;
    const int sx = steps & 255, sy = (steps >> 8) & 255;
    const int dx = direction & 255, dy = (direction >> 8) & 255;
    // New points between the existing ones; they read only existing points.
    for (int y = dy; y < texture_size; y += sy)
        for (int x = dx; x < texture_size; x += sx) cell(g, x, y) = (taps(g, x, y, dx, dy) + 16) >> 5;
    // Existing points become the mean of themselves and the estimate from the new ones.
    for (int y = 0; y < texture_size; y += sy)
        for (int x = 0; x < texture_size; x += sx) cell(g, x, y) = (32 * cell(g, x, y) + taps(g, x, y, dx, dy) + 32) >> 6;
}

void upsample_texture(const uint8_t* source, texture& dest, int levels) {
    // The work area, all zero at the start: the points that fewer levels
    // leave out stay black.
    std::vector<int32_t> upsample_grid(texture_size * texture_size);
    int32_t* const g = upsample_grid.data();
    for (int r = 0; r < 64; ++r)
        for (int i = 0; i < 32; ++i) {
            const uint8_t b = source[r * 32 + i];
            cell(g, 8 * i, 4 * r) = (b & 15) << 16;
            cell(g, 8 * i + 4, 4 * r) = (b >> 4) << 16;
        }
    if (levels >= 2) {  // spacing 4 -> 2: along rows, then along columns
        interp_pass(g, 0x0404, 0x0002);
        interp_pass(g, 0x0402, 0x0200);
    }
    if (levels >= 1) {  // spacing 2 -> 1
        interp_pass(g, 0x0202, 0x0001);
        interp_pass(g, 0x0201, 0x0100);
    }
    for (int i = 0; i < texture_size * texture_size; ++i) {
        int32_t v = upsample_grid[i];
        if (v < 0) v = 0;
        if (v > full_scale) v = full_scale;
        dest.texel[i] = static_cast<uint8_t>(v >> 12);
    }
}

void prepare_textures(const uint8_t* clif_source, const uint8_t* worms_source, texture& clif_texture,
                      texture& worms_texture) {
    upsample_texture(clif_source, clif_texture, 2);
    upsample_texture(worms_source, worms_texture, 2);
}
