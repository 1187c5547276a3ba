#pragma once
// The keys a viewer has in the window besides Escape and Q (the window's own:
// they end the show), what each does to the volume and the show's row, the
// list of keys that --help and the F1 panel show, and screenshots.
#include <cstdint>
#include <span>
#include <string>

#include "engine/picture/display_conversion.h"
#include "platform/display.h"

enum class viewer_action {
    none,
    toggle_fullscreen,
    toggle_pause,
    screenshot,
    toggle_keys,  // the panel that lists the keys
    toggle_mute,
    volume_up,
    volume_down,
    seek_back,     // one pattern back
    seek_forward,  // one pattern on
    seek_start,
    unknown,  // a key that does nothing: a hint says where the list is
};

// Frame loop, for every message after the window's own handling: Alt+Enter
// and F11 switch full screen, Space pauses and resumes, F12 takes a
// screenshot, F1, ? and H show the keys, M mutes, + and - set the volume,
// Left and Right seek a pattern, Home goes to the start. Held down, only the
// volume and the seeks repeat.
viewer_action viewer_action_for(const window_message& msg);

// The keys in the window with what each does, in the order --help and the F1
// panel list them.
struct viewer_key_text {
    const char* keys;  // "Left, Right"
    const char* what;  // "back or on one pattern (64 rows)"
};
std::span<const viewer_key_text> viewer_key_texts();

// F1: the panel's text, one key a line in two columns.
std::string viewer_keys_panel();

// The volume in percent of the music's own level, 0 to 100 in steps of
// volume_step; start-up takes it from the viewer's state file.
constexpr int32_t volume_step = 10, volume_full = 100;
// + and -: the next volume, within 0 to 100.
int32_t volume_after(int32_t volume, viewer_action action);
// The gain of the samples for a volume: its share of 100, cubed, as the
// desktop's own volume controls make it, so that each step sounds alike.
double volume_gain(int32_t volume);
// The note for the volume, the mute and whether a sound device plays it:
// "Volume 70 %", "Muted (M: sound on)", "Volume 70 % (no sound device: --no-sound)".
std::string volume_note(int32_t volume, bool muted, bool audible);

// Left, Right and Home from the show at `row`: the start of the pattern
// before the one playing, of the next one, or row 0. Never past the start of
// the last pattern before `end_row` (where the show ends).
double seek_row(double row, viewer_action action, double end_row);

// F12: "raydemo-shot-NNNN.png" in `dir` with the first number from 0001 whose
// file does not exist yet, so that earlier shots are never overwritten. Empty
// if all 9999 are taken.
std::string next_screenshot_path(const std::string& dir);

// What F12 did: the file written, or empty and why not.
struct screenshot_result {
    std::string path;
    std::string error;  // "cannot write into \"/ro\": Permission denied"
};

// F12: writes the picture as a PNG at the next free name in `dir` (expanded
// to 8 bits as --dump does), checking the folder as it goes: a missing folder
// is made if its parent exists (the pictures folder's raydemo/ on the first
// shot), never a missing parent. A name taken meanwhile by someone else is
// skipped, never overwritten; a file left half-written is removed.
screenshot_result write_screenshot(const std::string& dir, const picture& p);
