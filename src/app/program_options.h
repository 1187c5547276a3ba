#pragma once
// What a run is asked to do: the options of the command line and the
// configuration file, as one record. parse_options (options.h) fills it once
// at start; start-up and the frame loop read it.
#include <cstdint>
#include <string>

#include "app/video/window_geometry.h"

enum class display_choice { ask, fullscreen, windowed };

// What the run is: the show in a window, frames rendered offline (--rows), or
// a frame-exact capture (--capture, --capture-video).
enum class run_mode { live, offline, capture };

// The containers --capture-video knows, by the file name's extension.
enum class video_container { none, mp4, mkv, mov, webm };

struct program_options {
    display_choice display = display_choice::ask;
    bool no_sound = false;           // decode at real-time pace without a device
    std::string data_dir;            // empty: looked up (working directory, $RAYDEMO_DATA, installed)
    std::string config_file;         // the configuration file that was read, or empty
    bool offline = false;            // --rows or --benchmark given: virtual clock, no window, no sound
    bool rows_given = false;         // --rows given (else --benchmark takes the whole show)
    double rows_first = 0.0, rows_last = 0.0, rows_step = 1.0;
    bool benchmark = false;          // --benchmark: frame times and rays per scene, nothing written
    std::string dump_dir;            // empty: no dump
    int32_t every = 1;

    // Rendering: the picture size and the threads.
    enum class size_choice { fixed, desktop, window };
    size_choice resolution = size_choice::fixed;  // desktop and window follow a screen (live only)
    int32_t width = 0, height = 0;   // --resolution WxH; 0 x 0: the design's 320 x 200
    int32_t threads = 0;             // render threads; 0: one per online processor
    bool split_frames = false;       // --parallel bands: offline frames split among the threads

    // Viewer: window size, scaling and presentation.
    int32_t scale = 0;               // client area N x (320 x 200); 0: fitted to the desktop
    bool integer_scaling = false;    // whole multiples of the picture only
    bool crt_aspect = false;         // --aspect 4:3: the picture shown at 4:3
    bool vsync = true;               // present in step with the display
    bool loop = false;               // start again from row 0 when the show ends
    bool stats = false;              // once a second on stderr: frames, render / convert / present times
    double start_row = 0.0;          // --start: the show and the music from this row
    window_geometry geometry;        // --geometry: the window's size and place; none given: remembered or fitted
    std::string screenshot_dir;      // empty: the pictures folder or the working directory

    // Frame-exact capture (offline, no window, no audio device).
    std::string capture_dir;         // PNG frames, rows.txt and audio.wav
    std::string capture_video;       // video file encoded by ffmpeg
    int64_t fps_num = 60, fps_den = 1;  // frames per second as a reduced ratio
    int32_t capture_scale = 1;       // nearest-neighbour scale of the captured frames
    int64_t capture_frames = 0;      // stop after this many frames; 0: until the show ends
    bool force = false;              // --force: a capture replaces an earlier capture or video

    bool capturing() const { return !capture_dir.empty() || !capture_video.empty(); }
    run_mode mode() const { return capturing() ? run_mode::capture : offline ? run_mode::offline : run_mode::live; }
};

// --rows: FIRST and LAST within +-rows_limit, STEP at least rows_step_min.
constexpr double rows_limit = 32768.0, rows_step_min = 1.0 / 256.0;

// --benchmark without --rows: the whole show, a frame every row.
constexpr double benchmark_last_row = 1600.0, benchmark_rows_step = 1.0;

// A captured frame (after --capture-scale) at most this many pixels a side,
// what the H.264 and VP9 encoders take, and at most capture_pixels_max in all.
constexpr int64_t capture_side_max = 16384, capture_pixels_max = int64_t{8192} * 8192;
