#pragma once
// The frame loop: music clock, timeline, rig, scene build, render, display
// conversion and mask, presentation, message pump, until the show ends.
#include "platform/display.h"

class frame_dump;
class show_clock;
class videowin;
struct surface;

// What the loop talks to outside the computation.
struct frame_loop_io {
    show_clock* clock;        // each frame's row_time
    videowin* video;          // presents the picture and handles the window's messages
    surface* screen;          // its 16-bit buffer receives the picture
    display* events;          // the message queue
    frame_dump* dump;         // or null
    window_message* message;  // the last message taken from the queue
};

// Start-up, once the music plays. Sets up the show (scene 5, the start-up
// light colours, the timeline) and runs frames until the quit message arrives,
// quit_flag is set (both take effect after the frame was presented), or the
// clock runs out. Returns false if a frame could not be dumped.
bool frame_loop(const frame_loop_io& io);
