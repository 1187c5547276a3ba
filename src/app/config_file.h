#pragma once
// The configuration file: its lines read into settings, each with its line
// number, in one pass over the text (time and memory in step with its size).
// parse_options (options.h) reads it at start, checks every setting in it
// whatever the run, and applies those the run uses.
//
// The format: one "key = value" a line, the key a long option name without
// its dashes ("scale = 3", "no-vsync = true"); a flag's key alone means true.
// A value may stand in double or single quotes (taken as they are, no
// escapes); outside quotes "#" begins a comment. Blank lines and lines that
// begin with "#" or ";" are comments. One section header is known,
// "[raydemo]", and changes nothing; a UTF-8 byte-order mark at the start is
// skipped, and lines may end in CR LF.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct config_setting {
    std::string key;
    std::string value;       // "true" for a key alone
    bool has_value = false;  // false: the key stood alone
    int32_t line = 0;        // from 1
};

// A line of settings is at most this long, a file of them at most this large.
constexpr size_t config_line_max = 4096, config_file_max = size_t{1} << 20;

// The settings of `text` in file order. On a line that is none of the above,
// stops: false, with the line's number and what is wrong with it.
bool parse_config_text(std::string_view text, std::vector<config_setting>* out, int32_t* bad_line,
                       std::string* reason);

// Reads the configuration file at `path`, only a regular file of at most
// config_file_max bytes (a FIFO in its place would block, a device never
// end). False with the reason ("it does not exist", ...).
bool read_config_file(const std::string& path, std::string* text, std::string* reason);
