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

// The emblem itself, for the mask and the program's icon: true when the point
// (x, y) of the 320 x 200 mask plane (pixel centres at n + 0.5) is inside it.
bool inside_emblem(double x, double y);
