#pragma once
// Every option of the program, one row each: its names, its value, where it
// has an effect, whether the configuration file may hold it, its help and
// how its value is read. The command line (options.cpp), the configuration
// file (config_file.cpp), the help text and the shell completions
// (option_help.cpp) are all read off this table, so that an option is one
// row with its help line.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "app/program_options.h"

// Where an option has an effect: the run modes, as bits.
enum : unsigned { in_live = 1, in_offline = 2, in_capture = 4, in_any = 7 };

unsigned mode_bit(run_mode m);

// The help text's sections, in this order.
enum class option_group { watching, offline, capture, render, general };

// What an option does besides setting a value of program_options.
enum class option_role { value, config, completions, help, version };

struct option_row {
    const char* names;       // short and long names: "-s,--scale"
    const char* value_name;  // the value in the help ("N", "DIR", "4:3|16:10"); nullptr: a flag
    option_group group;
    unsigned modes;          // where it has an effect; typed where it has none, it is refused
    const char* help;        // what it does, in a phrase or two
    // Reads the value (a flag's is "true" or "false") into `o`: "" or what is
    // wrong with it ("wants a whole number from 1 to 16, not \"0\"").
    std::string (*set)(const std::string& value, program_options* o);
    const char* negation = nullptr;  // a flag's long name that turns it off ("no-vsync")
    bool setting = true;             // may stand in the configuration file (else an action)
    option_role role = option_role::value;
};

// The table, in the order of the help text within each group.
std::span<const option_row> option_table();

// A row's long names without their dashes, its negation last ("vsync",
// "no-vsync"), and its first long name with them ("--vsync").
std::span<const std::string> long_names(const option_row& row);
std::string option_name(const option_row& row);
// Its short name with the dash ("-s"), or empty.
std::string short_name(const option_row& row);

// The row that has this long name (no dashes; negations included), or null.
const option_row* find_option(const std::string& long_name);

// Pairs of options (long names) that contradict each other when both are
// given, besides a flag and its negation.
std::span<const std::array<const char*, 2>> contradicting_options();

// Where a row has no effect: what it is for ("for the window").
std::string option_purpose(const option_row& row);

// A flag's value: true, false, yes, no, on, off, 1 or 0 (any case). False if
// the text is none of these.
bool parse_flag_value(const std::string& text, bool* value);

// Parses a frame rate: a whole or decimal number ("50", "59.94") or a ratio
// of whole numbers ("60000/1001"), from 1 to 1000 frames per second. The
// result is reduced. False if the text is none of these.
bool parse_frame_rate(const std::string& text, int64_t* num, int64_t* den);

// The container of a --capture-video file name (case-insensitive extension),
// and what to say of a name that has none.
video_container container_of(const std::string& path);
std::string unknown_container_text(const std::string& path);
