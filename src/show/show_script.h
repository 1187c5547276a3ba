#pragma once
// The built-in show: the timeline table that drives scenes, animation phase,
// camera, light colours, glow, mask and the end of the show, and the frame
// loop's set-up before the first frame.
#include <cstdint>

#include "engine/timeline/timeline.h"

class show_state;

constexpr int32_t show_event_count = 106;  // events before the terminator

// Sorted by start; the last record is the terminator at row 10000. Targets
// and set_word's words are offsets in show_record, so the one table drives
// every show state.
extern const tlevent show_script[show_event_count + 1];

// Before the first frame of a show (and when it starts again): scene 5 as the
// current scene, the start-up colours of lights 0 and 1, and the timeline at
// its start. The script's events at row 0 replace the scene and the colours
// in the first frame.
void show_setup(show_state& show);

// The row at which the script raises quit_flag: where the show ends.
float show_end_row();
