#pragma once
// The command line. Without options the program asks whether to run full
// screen and plays the show from the working directory.
#include <cstdint>
#include <string>

enum class display_choice { ask, fullscreen, windowed };

struct program_options {
    display_choice display = display_choice::ask;
    bool no_sound = false;           // decode at real-time pace without a device
    std::string data_dir;            // empty: the working directory
    bool offline = false;            // --rows given: virtual clock, no window, no sound
    double rows_first = 0.0, rows_last = 0.0, rows_step = 1.0;
    std::string dump_dir;            // empty: no dump
    int32_t every = 1;
    bool help = false;
    // --resolution: the picture size; 0 x 0 is the design's 320 x 200.
    enum class size_choice { fixed, desktop, window };
    size_choice resolution = size_choice::fixed;
    int32_t width = 0, height = 0;
    int32_t threads = 0;             // render threads; 0: one per online processor
    bool split_frames = false;       // --parallel bands: offline frames split among the threads

    // Viewer: window size, scaling and presentation.
    int32_t scale = 1;               // client area scale x (320 x 200)
    bool integer_scaling = false;    // whole multiples of the picture only
    bool crt_aspect = false;         // --aspect 4:3: the picture shown at 4:3
    bool vsync = false;              // present in step with the display
    bool loop = false;               // start again from row 0 when the show ends

    // Frame-exact capture (offline, no window, no audio device).
    std::string capture_dir;         // PNG frames, rows.txt and audio.wav
    std::string capture_video;       // video file encoded by ffmpeg
    int64_t fps_num = 60, fps_den = 1;  // frames per second as a reduced ratio
    int32_t capture_scale = 1;       // nearest-neighbour scale of the encoded frames
    int64_t capture_frames = 0;      // stop after this many frames; 0: until the show ends

    bool capturing() const { return !capture_dir.empty() || !capture_video.empty(); }
};

// The render threads of a run: --threads, or one per online processor.
int32_t render_threads(const program_options& o);

// Parses a frame rate: a whole or decimal number ("50", "59.94") or a ratio
// of whole numbers ("60000/1001"), above 0 and at most 1000 frames per second.
// The result is reduced. False if the text is none of these.
bool parse_frame_rate(const std::string& text, int64_t* num, int64_t* den);

// main, first: fills `out` from argv[1..]. False with a message in `error`.
bool parse_options(int argc, const char* const* argv, program_options* out, std::string* error);

// One line per option, for --help and after a usage error.
std::string options_help();
