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
};

// main, first: fills `out` from argv[1..]. False with a message in `error`.
bool parse_options(int argc, const char* const* argv, program_options* out, std::string* error);

// One line per option, for --help and after a usage error.
std::string options_help();
