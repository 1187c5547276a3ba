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
