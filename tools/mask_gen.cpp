// The emblem is drawn from strokes: straight capsules and half-ring arcs of one
// pen width, tested per pixel centre. Only basic double arithmetic decides a
// pixel, so the bytes are the same everywhere.
#include "mask_gen.h"

#include <algorithm>
#include <array>

namespace {

constexpr double pen = emblem_pen;  // half the stroke width, pixels

// One pen stroke in letter coordinates (letter box 48 x 72, y down).
using stroke = emblem_stroke;

constexpr stroke seg(double x0, double y0, double x1, double y1) {
    return {stroke::line, x0, y0, x1, y1, 0, 0};
}
constexpr stroke half_ring(double cx, double cy, double r, int side) {
    return {stroke::arc, cx, cy, 0, 0, r, side};
}

struct glyph {
    std::array<stroke, 5> strokes;
    int count;
};

// Stroke centre lines stay a pen width inside the box: x 8-40, y 8-64.
constexpr glyph letter_t{{seg(8, 8, 40, 8), seg(24, 8, 24, 64)}, 2};
constexpr glyph letter_r{{seg(8, 8, 8, 64), seg(8, 8, 26, 8), half_ring(26, 22, 14, +1),
                          seg(8, 36, 26, 36), seg(24, 36, 40, 64)}, 5};
constexpr glyph letter_e{{seg(8, 8, 8, 64), seg(8, 8, 40, 8), seg(8, 36, 34, 36),
                          seg(8, 64, 40, 64)}, 4};
constexpr glyph letter_s{{seg(22, 8, 40, 8), half_ring(22, 22, 14, -1), seg(22, 36, 26, 36),
                          half_ring(26, 50, 14, +1), seg(8, 64, 26, 64)}, 5};
constexpr glyph letter_k{{seg(8, 8, 8, 64), seg(10, 40, 40, 8), seg(21, 32, 40, 64)}, 3};

constexpr std::array<const glyph*, 5> word{&letter_t, &letter_r, &letter_e, &letter_s, &letter_k};

constexpr double letter_advance = 60;  // box width 48 plus a 12-pixel gap
constexpr double word_left = 14;
constexpr double word_top = 64;
constexpr double slant = emblem_slant;
static_assert(word_top + 36 == emblem_slant_row, "the slant turns about the letters' middle");

// Two rules above and below the word, their ends rounded, at these rows.
constexpr stroke rule_above = seg(40, 0, 300, 0), rule_below = seg(20, 0, 280, 0);
constexpr double rule_above_row = 44, rule_below_row = 156;

bool inside_word(double x, double y) {
    // Undo the slant about the baseline's middle so the word stays centred.
    double ux = x - slant * (word_top + 36 - y);
    for (size_t i = 0; i < word.size(); ++i) {
        double lx = ux - (word_left + i * letter_advance), ly = y - word_top;
        if (lx < -pen || lx > 48 + pen || ly < -pen || ly > 72 + pen) continue;
        const glyph& g = *word[i];
        for (int k = 0; k < g.count; ++k)
            if (inside_emblem_stroke(g.strokes[k], lx, ly)) return true;
    }
    return false;
}

bool inside_rules(double x, double y) {
    return inside_emblem_stroke(rule_above, x, y - rule_above_row) || inside_emblem_stroke(rule_below, x, y - rule_below_row);
}

}  // namespace

bool inside_emblem_stroke(const emblem_stroke& s, double px, double py) {
    if (s.kind == stroke::line) {
        double ex = s.x1 - s.x0, ey = s.y1 - s.y0;
        double qx = px - s.x0, qy = py - s.y0;
        double t = std::clamp((qx * ex + qy * ey) / (ex * ex + ey * ey), 0.0, 1.0);
        double dx = qx - t * ex, dy = qy - t * ey;
        return dx * dx + dy * dy <= pen * pen;
    }
    double dx = px - s.x0, dy = py - s.y0;
    if (dx * s.side < 0) return false;
    double d2 = dx * dx + dy * dy;
    double inner = s.r - pen, outer = s.r + pen;
    return d2 >= inner * inner && d2 <= outer * outer;
}

bool inside_emblem(double x, double y) { return inside_word(x, y) || inside_rules(x, y); }

std::vector<emblem_part> emblem_parts() {
    std::vector<emblem_part> parts;
    for (size_t i = 0; i < word.size(); ++i)
        parts.push_back({word_left + i * letter_advance, word_top, true,
                         {word[i]->strokes.begin(), word[i]->strokes.begin() + word[i]->count}});
    parts.push_back({0, rule_above_row, false, {rule_above}});
    parts.push_back({0, rule_below_row, false, {rule_below}});
    return parts;
}

std::vector<uint8_t> make_mask() {
    std::vector<uint8_t> mask(mask_width * mask_height, 0x00);
    for (int y = 0; y < mask_height; ++y)
        for (int x = 0; x < mask_width; ++x)
            if (inside_emblem(x + 0.5, y + 0.5)) mask[y * mask_width + x] = 0xFF;
    return mask;
}
