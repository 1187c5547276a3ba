#pragma once
// A window's size and place as X11 programs take them (--geometry, and the
// viewer's state file): "WxH", "+X+Y" or "WxH+X+Y", the size the client
// area's, the place the top-left corner of the window's frame; "-X" and "-Y"
// count from the screen's right and bottom edge to the frame's.
#include <cstdint>
#include <string>

#include "platform/display.h"

struct window_geometry {
    int32_t width = 0, height = 0;  // 0 x 0: no size given
    bool placed = false;            // a place given
    int32_t x = 0, y = 0;
    bool from_right = false, from_bottom = false;

    bool sized() const { return width > 0 && height > 0; }
};

// Sides from 1 to 16384 pixels, offsets up to 32767.
constexpr int32_t geometry_side_max = 16384, geometry_offset_max = 32767;

// Options and the state file: true and the geometry, or false if the text is
// not one.
bool parse_window_geometry(const std::string& text, window_geometry* g);

// "WxH+X+Y" (the parts that are given), which parse_window_geometry reads back.
std::string window_geometry_text(const window_geometry& g);

// The top-left corner of a window of the outer size on a screen of the given
// size, as the geometry places it.
void geometry_origin(const window_geometry& g, int32_t screen_width, int32_t screen_height, int32_t outer_width,
                     int32_t outer_height, int32_t* x, int32_t* y);
