/*
 * Converts window geometries such as "640x400+10-20" between text and numbers, and turns a place
 * into a screen position. Size and place may each be absent, but not both. Parsing fills a local
 * value and writes *out only when the whole text is valid.
 */
#include "app/video/window_geometry.h"

#include <cstdlib>

namespace {

// Digits at `at` (at most 5) into *v, below or at `most`; `at` moves past them.
bool number(const std::string& t, size_t* at, int32_t most, int32_t* v) {
    // The scan goes on to a sixth digit so that "123456" is refused instead of being read as 12345
    // with a digit left over.
    size_t end = *at;
    while (end < t.size() && end - *at < 6 && t[end] >= '0' && t[end] <= '9') ++end;
    if (end == *at || end - *at > 5) return false;
    const long n = std::strtol(t.substr(*at, end - *at).c_str(), nullptr, 10);
    if (n > most) return false;
    *v = static_cast<int32_t>(n);
    *at = end;
    return true;
}

}  // namespace

bool parse_window_geometry(const std::string& text, window_geometry* out) {
    window_geometry g;
    size_t at = 0;
    if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (!number(text, &at, geometry_side_max, &g.width) || at >= text.size() || text[at] != 'x') return false;
        ++at;
        if (!number(text, &at, geometry_side_max, &g.height) || g.width < 1 || g.height < 1) return false;
    }
    if (at < text.size()) {
        if (text[at] != '+' && text[at] != '-') return false;
        // The sign is stored apart from the number because "-0" means flush with the right edge,
        // which a plain 0 could not express.
        g.from_right = text[at++] == '-';
        if (!number(text, &at, geometry_offset_max, &g.x) || at >= text.size()) return false;
        if (text[at] != '+' && text[at] != '-') return false;
        g.from_bottom = text[at++] == '-';
        if (!number(text, &at, geometry_offset_max, &g.y) || at != text.size()) return false;
        g.placed = true;
    }
    // Empty text passes both blocks and is refused here.
    if (!g.sized() && !g.placed) return false;
    *out = g;
    return true;
}

std::string window_geometry_text(const window_geometry& g) {
    std::string text;
    if (g.sized()) text = std::to_string(g.width) + "x" + std::to_string(g.height);
    if (g.placed)
        text += (g.from_right ? "-" : "+") + std::to_string(g.x) + (g.from_bottom ? "-" : "+") + std::to_string(g.y);
    return text;
}

// With "-10" on a screen 1920 wide and a window 328 wide, x is 1920 - 328 - 10 = 1582.
void geometry_origin(const window_geometry& g, int32_t screen_width, int32_t screen_height, int32_t outer_width,
                     int32_t outer_height, int32_t* x, int32_t* y) {
    *x = g.from_right ? screen_width - outer_width - g.x : g.x;
    *y = g.from_bottom ? screen_height - outer_height - g.y : g.y;
}
