/*
 * Turns the command line into a program_options value, driven by one table that also yields the
 * help text. Each argument is looked up by its exact name, a value is fetched if the row has a
 * placeholder, and the row's function checks and stores it. The first error stops the parse with a
 * message.
 */
#include "shell/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool parse_number(const std::string& text, double* out) {
    if (text.empty()) return false;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "12x" stops at the x, "1e999" is out of range, and "inf"
    // and "nan", which strtod accepts, are not finite.
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool set_fullscreen(program_options& o, const char*, std::string*) {
    o.display = display_choice::fullscreen;
    return true;
}
bool set_windowed(program_options& o, const char*, std::string*) {
    o.display = display_choice::windowed;
    return true;
}
bool set_no_sound(program_options& o, const char*, std::string*) {
    o.no_sound = true;
    return true;
}
bool set_data(program_options& o, const char* v, std::string*) {
    o.data_dir = v;
    return true;
}
bool set_rows(program_options& o, const char* v, std::string* error) {
    std::string text = v;
    // For "0:64:0.5" the colons are at 1 and 4, giving "0", "64" and "0.5". A third colon ends up
    // in the last part, which then fails to parse.
    size_t a = text.find(':'), b = a == std::string::npos ? a : text.find(':', a + 1);
    double first, last, step;
    // The missing-colon test must come first, since the substr calls rely on both positions.
    if (b == std::string::npos || !parse_number(text.substr(0, a), &first) ||
        !parse_number(text.substr(a + 1, b - a - 1), &last) || !parse_number(text.substr(b + 1), &step)) {
        *error = "--rows wants FIRST:LAST:STEP (three numbers), not \"" + text + "\"";
        return false;
    }
    if (!(step > 0.0)) {
        *error = "--rows: STEP must be above 0";
        return false;
    }
    o.offline = true;
    o.rows_first = first;
    o.rows_last = last;
    o.rows_step = step;
    return true;
}
bool set_dump(program_options& o, const char* v, std::string*) {
    o.dump_dir = v;
    return true;
}
bool set_every(program_options& o, const char* v, std::string* error) {
    double k;
    // The upper bound keeps the cast to int32_t in range, and the floor test turns down values
    // such as 2.5.
    if (!parse_number(v, &k) || k < 1 || k > 1e9 || k != std::floor(k)) {
        *error = std::string("--every wants a whole number of at least 1, not \"") + v + "\"";
        return false;
    }
    o.every = static_cast<int32_t>(k);
    return true;
}
bool set_help(program_options& o, const char*, std::string*) {
    o.help = true;
    return true;
}

// One option. The placeholder decides whether an argument is consumed; for a flag, apply gets a
// null value and must not read it.
struct option_row {
    const char* name;
    const char* value;  // placeholder of the value, or null for a flag
    const char* help;
    bool (*apply)(program_options&, const char* value, std::string* error);
};

// A new option needs a row here and its function; parsing and help both walk this table, and help
// keeps its order.
const option_row option_table[] = {
    {"--fullscreen", nullptr, "run full screen without asking", set_fullscreen},
    {"--windowed", nullptr, "run in a window without asking", set_windowed},
    {"--no-sound", nullptr, "no audio device: decode the music at real-time pace for the clock", set_no_sound},
    {"--data", "DIR", "read the data files from DIR and write avri.log there (default: working directory)", set_data},
    {"--rows", "FIRST:LAST:STEP", "offline: frame n at row FIRST + n*STEP up to LAST, no window, no sound", set_rows},
    {"--dump", "DIR", "write every frame as DIR/frame_NNNNN.png and its row in DIR/rows.txt", set_dump},
    {"--every", "K", "with --dump: write only frames whose number is a multiple of K", set_every},
    {"--help", nullptr, "print this list and exit", set_help},
};

}  // namespace

bool parse_options(int argc, const char* const* argv, program_options* out, std::string* error) {
    // Options collect in a local copy, so *out is untouched when any argument fails.
    program_options o;
    for (int i = 1; i < argc; ++i) {
        const option_row* row = nullptr;
        for (const option_row& r : option_table)
            if (std::strcmp(argv[i], r.name) == 0) row = &r;
        if (!row) {
            *error = std::string("unknown option \"") + argv[i] + "\"";
            return false;
        }
        const char* value = nullptr;
        if (row->value) {
            if (i + 1 >= argc) {
                *error = std::string(row->name) + " wants a value: " + row->value;
                return false;
            }
            // The next argument is taken as it stands, even if it begins with dashes. The extra
            // step of i keeps it from being read as an option.
            value = argv[++i];
        }
        // Options apply from left to right, so a repeated one overwrites the earlier value.
        if (!row->apply(o, value, error)) return false;
    }
    *out = o;
    return true;
}

std::string options_help() {
    auto left_of = [](const option_row& r) {
        return std::string("  ") + r.name + (r.value ? std::string(" ") + r.value : "");
    };
    // The column fits the longest left part plus two spaces: "--rows FIRST:LAST:STEP" with its
    // indent is 24 characters, so the help texts start after 26.
    size_t width = 0;
    for (const option_row& r : option_table) width = std::max(width, left_of(r).size() + 2);
    std::string text = "usage: raydemo [options]\n";
    for (const option_row& r : option_table) {
        std::string left = left_of(r);
        left.resize(width, ' ');
        text += left + r.help + "\n";
    }
    return text;
}
