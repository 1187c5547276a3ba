#pragma once
// The program's icon, drawn from the emblem of the show's mask: the emblem in
// pale blue on a dark rounded tile with the show's blue glow behind it.
#include <cstdint>
#include <vector>

// Called by make_icon: size x size RGBA pixels (4 bytes each, rows without
// gaps), anti-aliased by 4 x 4 samples per pixel; outside the tile transparent.
std::vector<uint8_t> make_icon(int size);
