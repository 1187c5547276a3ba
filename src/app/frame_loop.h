#pragma once
// The frame loop: music clock, timeline, rig, scene build, render, display
// conversion and mask, presentation, message pump, until the show ends.
#include <cstdint>
#include <string>

#include "engine/picture/display_conversion.h"
#include "platform/display.h"

class show_clock;
class show_state;
class videowin;
class viewer_session;
struct surface;

// Where finished pictures go besides the screen: --dump, or a capture.
class frame_sink {
public:
    virtual ~frame_sink() = default;
    // Frame loop, after the conversion and the mask: frame n of the run with
    // its row_time and its picture, valid only during the call (its size is
    // the frame's, which may differ from the frame before). False stops the
    // show.
    virtual bool frame(int64_t n, float row_time, const picture& p) = 0;
    // Start-up, after the loop: waits for what the sink still writes. False
    // (with the reason in error()) if some of it failed.
    virtual bool finish() { return true; }
    virtual const std::string& error() const = 0;
};

// What the loop tells of each frame, one at a time, before the sink takes it
// (the benchmark reads it there).
struct frame_facts {
    int32_t scene = 0;  // the scene rendered, 1 to 5; 0: none (a black frame)
    int64_t rays = 0;   // primary rays the sampler traced, half-pixel rays included
};

// What the loop talks to outside the computation.
struct frame_loop_io {
    show_state* show;         // the show the loop runs
    show_clock* clock;        // each frame's row_time
    videowin* video;          // presents the picture and handles the window's messages
    surface* screen;          // its 16-bit buffer receives the picture; its size is the picture's
    display* events;          // the message queue
    frame_sink* dump;         // or null
    window_message* message;  // the last message taken from the queue
    bool loop = false;        // the show starts again when it has ended
    std::string shot_dir;     // where F12 writes screenshots (without `viewer`); empty: the working directory
    int32_t threads = 1;      // render threads (1: everything on the calling thread)
    // No window shows the frames (--rows, --dump, captures): nothing is
    // presented, and with several threads frames are rendered ahead, several
    // at once, and handed to `dump` in order.
    bool offline = false;
    bool frames_in_flight = true;  // offline with threads: false splits each frame instead
    bool follow_window = false;    // the picture size follows the window (--resolution window)
    // Live: once a second of frames, a line on stderr with the frames per
    // second and a frame's mean render, conversion and present times.
    bool stats = false;
    // AVX2 where the processor has it; false keeps every kernel of the render
    // to SSE2 (the same pictures: tests hold the two against each other).
    bool wide = true;
    // Frames one at a time are split among the threads from this many pixels
    // on; a smaller one costs more in handing the passes around than it saves.
    int64_t split_from_pixels = 640 * 400;
    // The viewer's keys in a window (start-up's, with the sound's volume);
    // null: the loop makes its own, without a volume, unless offline.
    viewer_session* viewer = nullptr;
    frame_facts* facts = nullptr;  // or null; frames one at a time only
};

// Start-up, once the music plays. Sets up the show (scene 5, the start-up
// light colours, the timeline) and runs frames until the quit message arrives,
// the show's quit_flag is set (both take effect after the frame was
// presented), or the clock runs out. With `loop`, a show ended by quit_flag
// starts again from the start-up state and the clock's beginning instead. The viewer keys act
// between frames; while paused no frame is computed (the show's state stays
// as it was) and the loop sleeps on the queue, presenting the last picture
// again only when the screen wants it. A seek (viewer keys, --start) brings
// the show to the row the clock went to before the next frame. Returns false
// if a frame could not be rendered (no memory) or dumped, with a line on
// stderr. The pictures are the same for every number of threads.
bool frame_loop(const frame_loop_io& io);
