#pragma once
// The keys a viewer has in the window besides Escape: full screen, pause and
// screenshot.
#include <cstdint>
#include <string>

#include "engine/picture/display_conversion.h"
#include "platform/display.h"

enum class viewer_action { none, toggle_fullscreen, toggle_pause, screenshot };

// Frame loop, for every message after the window's own handling: Alt+Enter
// and F11 switch full screen, Space pauses and resumes, F12 takes a screenshot.
viewer_action viewer_action_for(const window_message& msg);

// F12: "raydemo-shot-NNNN.png" in `dir` with the first number from 0001 whose
// file does not exist yet, so that earlier shots are never overwritten. Empty
// if all 9999 are taken.
std::string next_screenshot_path(const std::string& dir);

// F12: writes the picture as a PNG at the next free name in `dir`, made if
// it is missing (expanded to 8 bits as --dump does); a name taken meanwhile
// by someone else is skipped, never overwritten. The path, or empty on
// failure.
std::string write_screenshot(const std::string& dir, const picture& p);
