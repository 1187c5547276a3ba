#pragma once
// The program's icon, drawn from the emblem of the show's mask: the emblem in
// pale blue on a dark rounded tile with the show's blue glow behind it. Below
// 32 pixels, where the word would blur, the tile carries the emblem's first
// letter alone.
#include <cstdint>
#include <string>
#include <vector>

// Called by make_icon: size x size RGBA pixels (4 bytes each, rows without
// gaps), anti-aliased by 4 x 4 samples per pixel; outside the tile transparent.
std::vector<uint8_t> make_icon(int size);

// Called by make_icon: the same picture as scalable vector graphics (the tile,
// the glow as a gradient, the emblem as the mask's own pen strokes).
std::string make_icon_svg();
