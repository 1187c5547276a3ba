#pragma once
// The built-in show: the timeline table that drives scenes, animation phase,
// camera, light colours, glow, mask and the end of the show, and the frame
// loop's set-up before the first frame.
#include <cstdint>

#include "engine/timeline/timeline.h"

constexpr int32_t show_event_count = 106;  // events before the terminator

// Sorted by start; the last record is the terminator at row 10000.
extern const tlevent show_script[show_event_count + 1];

// The 320 x 200 mask, one byte per pixel. Start-up reads "loko.raw" into it before
// the music plays; the script points mask_image at it from row 64 to row 96.
extern uint8_t mask_data[64000];

// Frame loop, once before the first frame: scene 5 as the current scene, the
// start-up colours of lights 0 and 1, and the timeline at its start. The script's
// events at row 0 replace the scene and the colours in the first frame.
void show_setup();

// The row at which the script raises quit_flag: where the show ends.
float show_end_row();
