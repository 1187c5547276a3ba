// Plain double arithmetic, so the icon is the same everywhere.
#include "icon_gen.h"

#include <algorithm>
#include <cmath>

#include "mask_gen.h"

namespace {

// Coverage of the rounded tile at (u, v) in [0, 1]^2.
bool inside_tile(double u, double v) {
    const double r = 0.18, lo = 0.02, hi = 0.98;
    double cx = std::clamp(u, lo + r, hi - r), cy = std::clamp(v, lo + r, hi - r);
    if (u < lo || u > hi || v < lo || v > hi) return false;
    double dx = u - cx, dy = v - cy;
    return dx * dx + dy * dy <= r * r;
}

// The emblem's part of the mask plane (x 14-306, y 35-165) across the tile's middle.
constexpr double plane_left = 14, plane_width = 292, plane_middle = 100;
constexpr double icon_margin = 0.08;

bool inside_icon_emblem(double u, double v) {
    double scale = plane_width / (1.0 - 2 * icon_margin);
    double x = plane_left + (u - icon_margin) * scale;
    double y = plane_middle + (v - 0.5) * scale;
    return inside_emblem(x, y);
}

}  // namespace

std::vector<uint8_t> make_icon(int size) {
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
    const int n = 4;  // samples per side
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            double tile = 0, mark = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    double u = (px + (sx + 0.5) / n) / size, v = (py + (sy + 0.5) / n) / size;
                    if (!inside_tile(u, v)) continue;
                    tile += 1;
                    if (inside_icon_emblem(u, v)) mark += 1;
                }
            if (tile == 0) continue;
            double u = (px + 0.5) / size, v = (py + 0.5) / size;
            // Night blue, lighter towards a glow below the middle.
            double d = std::hypot(u - 0.5, (v - 0.62) * 1.4);
            double glow = std::exp(-d * d * 9.0);
            double r = 8 + 30 * glow, g = 12 + 60 * glow, b = 40 + 170 * glow;
            double k = mark / tile;  // the emblem over the tile
            r = r * (1 - k) + 225 * k;
            g = g * (1 - k) + 235 * k;
            b = b * (1 - k) + 255 * k;
            uint8_t* p = &rgba[(static_cast<size_t>(py) * size + px) * 4];
            p[0] = static_cast<uint8_t>(std::lround(r));
            p[1] = static_cast<uint8_t>(std::lround(g));
            p[2] = static_cast<uint8_t>(std::lround(b));
            p[3] = static_cast<uint8_t>(std::lround(255.0 * tile / (n * n)));
        }
    return rgba;
}
