#pragma once
// What the viewer remembers from one show in a window to the next: the
// window's size and place and the volume, in state_home()/raydemo/viewer
// ("window = WxH+X+Y", "volume = N", one a line). Start-up reads it before
// the window opens; shutdown writes it after a show in a window. It is the
// program's own file: a line it cannot read is passed over, and a file that
// cannot be read or written costs nothing but the remembering.
#include <cstdint>
#include <string>

#include "app/video/window_geometry.h"

struct viewer_memory {
    bool has_window = false;
    window_geometry window;
    int32_t volume = 100;  // percent, 0 to 100
};

// state_home()/raydemo/viewer, or empty without a home.
std::string viewer_state_path();

// The file's text as the memory, and back.
viewer_memory parse_viewer_state(const std::string& text);
std::string viewer_state_text(const viewer_memory& m);

// Start-up: the memory in `path`, the defaults if there is none.
viewer_memory read_viewer_state(const std::string& path);

// Shutdown: writes the memory into `path` through a temporary file renamed
// over it, so that a reader never sees half of it; makes the folders up to
// it. False (and the reason in `reason`) if it could not.
bool write_viewer_state(const std::string& path, const viewer_memory& m, std::string* reason);
