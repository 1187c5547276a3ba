#pragma once
// The show's mask "loko.raw": 320 x 200 bytes, one per pixel, row-major.
// 0xFF inside our emblem (the picture shows through), 0x00 outside (blanked).
#include <cstdint>
#include <vector>

constexpr int mask_width = 320;
constexpr int mask_height = 200;

// Called by make_data and the data tests: the 64000 bytes of "loko.raw", the
// word "TRESK" in bold rounded slanted capitals between two rules.
std::vector<uint8_t> make_mask();

// The emblem itself, for the mask and the program's icons: true when the point
// (x, y) of the 320 x 200 mask plane (pixel centres at n + 0.5) is inside it.
bool inside_emblem(double x, double y);

// The emblem as pen strokes, for the icons that draw it otherwise (the small
// monogram, the scalable picture). One pen of half width emblem_pen.
constexpr double emblem_pen = 8.5;

struct emblem_stroke {
    // A segment (x0, y0)-(x1, y1) with round ends, or a half ring of radius r
    // around (x0, y0) on the side of `side` (-1 left, +1 right), its ends
    // cut square along the vertical through the centre.
    enum kind_t { line, arc } kind;
    double x0, y0, x1, y1;
    double r;
    int side;
};

// Whether (x, y), in the stroke's own coordinates, is under the pen.
bool inside_emblem_stroke(const emblem_stroke& s, double x, double y);

// A letter or a rule: its strokes are drawn at (dx, dy) in the mask plane; a
// letter's point (x, y) then goes to (x + emblem_slant * (emblem_slant_row - y), y).
struct emblem_part {
    double dx, dy;
    bool slanted;
    std::vector<emblem_stroke> strokes;
};
constexpr double emblem_slant = 0.2;        // pixels to the right per pixel up
constexpr double emblem_slant_row = 100;    // the row the slant turns about

// The five letters of the word, left to right, then the rules above and below.
std::vector<emblem_part> emblem_parts();
