// Plain double arithmetic, so the icon is the same everywhere.
#include "icon_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mask_gen.h"

namespace {

// The rounded tile: [lo, hi]^2 with corners of radius r.
constexpr double tile_r = 0.18, tile_lo = 0.02, tile_hi = 0.98;

// Coverage of the rounded tile at (u, v) in [0, 1]^2.
bool inside_tile(double u, double v) {
    double cx = std::clamp(u, tile_lo + tile_r, tile_hi - tile_r), cy = std::clamp(v, tile_lo + tile_r, tile_hi - tile_r);
    if (u < tile_lo || u > tile_hi || v < tile_lo || v > tile_hi) return false;
    double dx = u - cx, dy = v - cy;
    return dx * dx + dy * dy <= tile_r * tile_r;
}

// The emblem's part of the mask plane (x 14-306, y 35-165) across the tile's middle.
constexpr double plane_left = 14, plane_width = 292, plane_middle = 100;
constexpr double icon_margin = 0.08;
constexpr double plane_scale = plane_width / (1.0 - 2 * icon_margin);  // mask pixels per tile width

bool inside_icon_emblem(double u, double v) {
    double x = plane_left + (u - icon_margin) * plane_scale;
    double y = plane_middle + (v - 0.5) * plane_scale;
    return inside_emblem(x, y);
}

// The first letter alone, 0.62 of the tile high, its box's middle (24, 36) on
// the tile's middle, slanted as in the word.
constexpr double letter_scale = 73 / 0.62;  // letter units per tile width

bool inside_icon_letter(const emblem_part& letter, double u, double v) {
    double ly = 36 + (v - 0.5) * letter_scale;
    double lx = 24 + (u - 0.5) * letter_scale - emblem_slant * (36 - ly);
    return std::any_of(letter.strokes.begin(), letter.strokes.end(),
                       [&](const emblem_stroke& s) { return inside_emblem_stroke(s, lx, ly); });
}

// Night blue, lighter towards a glow below the middle, and the emblem's pale blue.
constexpr double night[3] = {8, 12, 40}, glow_add[3] = {30, 60, 170}, emblem_colour[3] = {225, 235, 255};
constexpr double glow_u = 0.5, glow_v = 0.62, glow_squash = 1.4, glow_falloff = 9.0;

double glow_at(double d) { return std::exp(-d * d * glow_falloff); }

}  // namespace

std::vector<uint8_t> make_icon(int size) {
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
    const bool monogram = size < 32;
    const emblem_part letter = emblem_parts().front();
    const int n = 4;  // samples per side
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            double tile = 0, mark = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    double u = (px + (sx + 0.5) / n) / size, v = (py + (sy + 0.5) / n) / size;
                    if (!inside_tile(u, v)) continue;
                    tile += 1;
                    if (monogram ? inside_icon_letter(letter, u, v) : inside_icon_emblem(u, v)) mark += 1;
                }
            if (tile == 0) continue;
            double u = (px + 0.5) / size, v = (py + 0.5) / size;
            double glow = glow_at(std::hypot(u - glow_u, (v - glow_v) * glow_squash));
            double k = mark / tile;  // the emblem over the tile
            uint8_t* p = &rgba[(static_cast<size_t>(py) * size + px) * 4];
            for (int c = 0; c < 3; ++c) {
                double background = night[c] + glow_add[c] * glow;
                p[c] = static_cast<uint8_t>(std::lround(background * (1 - k) + emblem_colour[c] * k));
            }
            p[3] = static_cast<uint8_t>(std::lround(255.0 * tile / (n * n)));
        }
    return rgba;
}

namespace {

std::string format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

std::string colour(const double rgb[3], double glow) {
    return format("#%02x%02x%02x", static_cast<int>(std::lround(rgb[0] + glow_add[0] * glow)),
                  static_cast<int>(std::lround(rgb[1] + glow_add[1] * glow)),
                  static_cast<int>(std::lround(rgb[2] + glow_add[2] * glow)));
}

std::string stroke_path(const emblem_stroke& s) {
    if (s.kind == emblem_stroke::line)
        return format("<path d=\"M%g %gL%g %g\" stroke-linecap=\"round\"/>", s.x0, s.y0, s.x1, s.y1);
    // From the top of the ring to its bottom, clockwise (through the right) for side +1.
    return format("<path d=\"M%g %gA%g %g 0 0 %d %g %g\" stroke-linecap=\"butt\"/>", s.x0, s.y0 - s.r, s.r, s.r,
                  s.side > 0 ? 1 : 0, s.x0, s.y0 + s.r);
}

}  // namespace

std::string make_icon_svg() {
    const double side = tile_hi - tile_lo;
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 1 1\">\n"
        "<title>raydemo</title>\n<defs>\n";
    // The glow: a radial gradient squashed vertically, sampled at eleven stops out
    // to where it has faded to nothing.
    const double reach = 0.8;
    svg += format("<radialGradient id=\"glow\" gradientUnits=\"userSpaceOnUse\" cx=\"%g\" cy=\"%g\" r=\"%g\" "
                  "gradientTransform=\"translate(0 %g) scale(1 %g)\">\n",
                  glow_u, glow_v, reach, glow_v * (1 - 1 / glow_squash), 1 / glow_squash);
    for (int i = 0; i <= 10; ++i)
        svg += format("<stop offset=\"%g\" stop-color=\"%s\"/>\n", i / 10.0,
                      colour(night, glow_at(reach * i / 10.0)).c_str());
    svg += "</radialGradient>\n</defs>\n";
    svg += format("<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\" fill=\"url(#glow)\"/>\n", tile_lo,
                  tile_lo, side, side, tile_r);
    // The mask plane onto the tile, as inside_icon_emblem maps it.
    svg += format("<g fill=\"none\" stroke=\"%s\" stroke-width=\"%g\" transform=\"matrix(%.17g 0 0 %.17g %.17g %.17g)\">\n",
                  colour(emblem_colour, 0).c_str(), 2 * emblem_pen, 1 / plane_scale, 1 / plane_scale,
                  icon_margin - plane_left / plane_scale, 0.5 - plane_middle / plane_scale);
    for (const emblem_part& part : emblem_parts()) {
        // A letter's (x, y) goes to (x + slant * (row - y), y).
        if (part.slanted)
            svg += format("<g transform=\"matrix(1 0 %g 1 %g 0) translate(%g %g)\">", -emblem_slant,
                          emblem_slant * emblem_slant_row, part.dx, part.dy);
        else
            svg += format("<g transform=\"translate(%g %g)\">", part.dx, part.dy);
        for (const emblem_stroke& s : part.strokes) svg += stroke_path(s);
        svg += "</g>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}
