/*
 * Reads option text into program_options by way of one constant table, and answers questions about
 * that table's rows. The usual path is find_option by long name, then the row's set, which stores
 * the value and returns an empty string, or returns the reason it refused the text. The long names
 * are split once into a list that runs parallel to the table and is reached by a row's position,
 * so these lookups need a reference to a row of the table itself. Flag readers compare with the
 * exact word "true", so other spellings have to pass through parse_flag_value first.
 */
#include "app/option_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <type_traits>
#include <vector>

#include "app/frame_buffer.h"
#include "app/user_dirs.h"
#include "engine/support/in_quotes.h"

// A chain with a fallback: whatever is neither live nor offline counts as capture, so a new run
// mode would need its own case here.
unsigned mode_bit(run_mode m) {
    return m == run_mode::live ? in_live : m == run_mode::offline ? in_offline : in_capture;
}

bool parse_flag_value(const std::string& text, bool* value) {
    std::string t = text;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "true" || t == "yes" || t == "on" || t == "1") {
        *value = true;
    } else if (t == "false" || t == "no" || t == "off" || t == "0") {
        *value = false;
    } else {
        // The target is left untouched on refusal, so a caller's earlier value survives.
        return false;
    }
    return true;
}

// The form is chosen by the first separator found: a slash wins over a dot, and text with neither
// is a whole number over 1. Both results are written only after every test has passed, so a
// refused text leaves them as they were.
bool parse_frame_rate(const std::string& text, int64_t* num, int64_t* den) {
    // Whole digits only, so that "59.94" is exactly 5994/100 and no float rounds it.
    auto whole = [](const std::string& t, int64_t* out, int64_t* digits) {
        // Nine digits at most keep the arithmetic below inside 64 bits: the largest decimal gives
        // i * d + f below 10^18, and 1000 * d is at most 10^12.
        if (t.empty() || t.size() > 9) return false;
        int64_t v = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        *out = v;
        // The count includes leading zeros, which the value alone loses: the "05" of "59.05" is 5
        // with two digits, so the scale becomes 100 and not 10.
        if (digits) *digits = static_cast<int64_t>(t.size());
        return true;
    };
    int64_t n = 0, d = 1;
    size_t slash = text.find('/'), dot = text.find('.');
    if (slash != std::string::npos) {
        if (!whole(text.substr(0, slash), &n, nullptr) || !whole(text.substr(slash + 1), &d, nullptr)) return false;
    } else if (dot != std::string::npos) {
        int64_t i = 0, f = 0, digits = 0;
        std::string frac = text.substr(dot + 1);
        // An empty fraction is refused, so "50." is no rate although "50" is.
        if (!whole(dot == 0 ? std::string("0") : text.substr(0, dot), &i, nullptr) || !whole(frac, &f, &digits))
            return false;
        d = 1;
        // The denominator is ten to the number of decimals. For "59.94", i is 59, f is 94 and d
        // becomes 100, so n is 5994; reducing by 2 gives 2997/50.
        for (int64_t k = 0; k < digits; ++k) d *= 10;
        n = i * d + f;
    } else if (!whole(text, &n, nullptr)) {
        return false;
    }
    // The range of 1 to 1000 is tested on the integers, without dividing: n >= d means at least
    // one frame per second. A zero denominator such as "60/0" ends here too, so gcd and the
    // divisions below see only positive numbers.
    if (n <= 0 || d <= 0 || n < d || n > 1000 * d) return false;
    int64_t g = std::gcd(n, d);
    *num = n / g;
    *den = d / g;
    return true;
}

video_container container_of(const std::string& path) {
    // Searching for the last dot or slash together keeps a dot in a directory's name from
    // counting: in "out.mp4/show" the last hit is the slash, so there is no extension.
    size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return video_container::none;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "mp4") return video_container::mp4;
    if (ext == "mkv") return video_container::mkv;
    if (ext == "mov") return video_container::mov;
    if (ext == "webm") return video_container::webm;
    // An unknown extension and an empty one, as in "show.", both end here. A new container needs a
    // line above and a mention in unknown_container_text.
    return video_container::none;
}

std::string unknown_container_text(const std::string& path) {
    return "cannot tell the format of " + in_quotes(path) +
           ": use a name ending in .mp4, .mkv or .mov (H.264 + AAC) or .webm (VP9 + Opus)";
}

namespace {

// A value echoed in a refusal: quoted, and cut short if it is long.
std::string shown(const std::string& v) { return in_quotes(v, 80); }

// One to `most` decimal digits and nothing else.
bool decimal_digits(const std::string& t, size_t most) {
    // Signs, spaces and a leading "0x" fail here, so callers can convert with strtol or strtoll
    // without looking at where it stopped. The length limit is what keeps that conversion from
    // overflowing.
    return !t.empty() && t.size() <= most &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parse_number(const std::string& text, double* out) {
    // The empty text must be refused by itself: strtod would stop at its terminator at once, and
    // the test below would take that for a complete number, 0.
    if (text.empty() || text.size() > 64) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Anything left after the number refuses the text, so "10x" fails. strtod also reads "inf" and
    // "nan" and returns infinity for a number too large; isfinite turns those away.
    if (*end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// FIRST:LAST:STEP, three numbers; the reason or empty. Rows lie within
// +-32768, where a float resolves 1/512 row, and a step is at least 1/256 row:
// every frame's row then lies above the one before and a run ends after at
// most 2^24 frames. The first frame shows FIRST rounded to a float; above
// LAST there is no frame at all.
std::string parse_rows(const std::string& text, double* first, double* last, double* step) {
    // Only the first two colons split the text. A further one stays in the third part, where
    // parse_number refuses it. The three targets are filled one by one, so after a refusal some
    // may already hold new numbers.
    size_t a = text.find(':'), b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos || !parse_number(text.substr(0, a), first) ||
        !parse_number(text.substr(a + 1, b - a - 1), last) || !parse_number(text.substr(b + 1), step))
        return "wants FIRST:LAST:STEP (three numbers), not " + shown(text);
    // The tests are written as negations so that a NaN would fail them as well, as each comparison
    // with NaN is false. A zero or negative step gets its own message before the one about the
    // minimum.
    if (!(*step > 0.0)) return "STEP must be above 0, not " + shown(text);
    if (!(*step >= rows_step_min)) return "STEP must be at least 1/256 row (0.00390625), not " + shown(text);
    if (!(std::fabs(*first) <= rows_limit) || !(std::fabs(*last) <= rows_limit))
        return "FIRST and LAST must lie between -32768 and 32768, not " + shown(text);
    // The comparison uses FIRST as the first frame will show it. "5:5:1" passes with one frame,
    // but "0.1:0.1:1" is refused: 0.1 as a float is about 0.1000000015, just above LAST.
    if (static_cast<double>(static_cast<float>(*first)) > *last)
        return shown(text) + " renders no frame: FIRST lies above LAST (the rows go up by STEP)";
    return "";
}

// WxH (W a multiple of 4, H of 8, 4x8 to 8192x8192), desktop or window.
std::string parse_resolution(const std::string& text, program_options* o) {
    if (text == "desktop" || text == "window") {
        o->resolution = text == "desktop" ? program_options::size_choice::desktop : program_options::size_choice::window;
        // Zeroed so that no size from an earlier value, such as 640x480, stays behind beside a
        // choice that has no fixed size.
        o->width = o->height = 0;
        return "";
    }
    const size_t x = text.find('x');
    auto whole = [](const std::string& t, int64_t* v) {
        // Five digits hold every permitted side and cap the number at 99999, so the later
        // narrowing to 32 bits loses nothing.
        if (!decimal_digits(t, 5)) return false;
        *v = std::strtoll(t.c_str(), nullptr, 10);
        return true;
    };
    // In "4x8x2" the second part is "8x2" and fails as a number. The multiples and limits are left
    // to frame_size_allowed, and the fields are set only once it agrees, so a refused text changes
    // nothing in `o`.
    int64_t w = 0, h = 0;
    if (x == std::string::npos || !whole(text.substr(0, x), &w) || !whole(text.substr(x + 1), &h) ||
        !frame_size_allowed(w, h))
        return "wants WxH with W a multiple of 4 and H of 8, from 4x8 to 8192x8192 (such as 1920x1080), desktop "
               "or window, not " + shown(text);
    o->resolution = program_options::size_choice::fixed;
    o->width = static_cast<int32_t>(w);
    o->height = static_cast<int32_t>(h);
    return "";
}

// The readers most rows share, each on a field of program_options.

template <auto field>
std::string flag(const std::string& v, program_options* o) {
    // Any text but "true" turns the flag off, even "yes", so the value must already be reduced to
    // "true" or "false".
    o->*field = v == "true";
    return "";
}

// Field and bounds are template arguments, so that each use is a plain function whose address fits
// the `set` pointer of a row; a lambda with captures would not. The bounds are inclusive and
// appear in the message too, so they are written once per row.
template <auto field, int64_t low, int64_t high>
std::string whole(const std::string& v, program_options* o) {
    // Eighteen digits always fit a 64-bit integer, and the digit test comes first, so strtoll is
    // never given text it could overflow on. Leading zeros are allowed: "016" is 16.
    if (!decimal_digits(v, 18) || std::strtoll(v.c_str(), nullptr, 10) < low ||
        std::strtoll(v.c_str(), nullptr, 10) > high)
        return "wants a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not " + shown(v);
    // The cast goes to the field's own type without a check, so a row's `high` must fit that type.
    o->*field = static_cast<std::remove_reference_t<decltype(o->*field)>>(std::strtoll(v.c_str(), nullptr, 10));
    return "";
}

// A directory's name; `home` expands a leading "~".
template <auto field, bool home>
std::string directory(const std::string& v, program_options* o) {
    if (v.empty()) return "wants a directory, not an empty name";
    // The rows that ask for expansion, --screenshot-dir and --data, may stand in the configuration
    // file, where no shell has replaced the "~". --dump and --capture may not, and keep the name
    // as given.
    o->*field = home ? expand_home(v) : v;
    return "";
}

// For rows whose role is the whole message, help and version: there is nothing to store and
// nothing to refuse.
std::string accepted(const std::string&, program_options*) { return ""; }

// Gives the null value_name a readable name in the table; a null there is what marks a row as a
// flag.
constexpr const char* flag_value = nullptr;

// Rows are filled by position, and the last three members have defaults: no negation, allowed in
// the configuration file, role value. A row that is an action therefore has to spell out the
// nullptr before its false. Within `names` a short name must come first, as short_name looks only
// there, and the first long name is the one option_name reports.
const option_row rows[] = {
    // Watching.
    {"-f,--fullscreen", flag_value, option_group::watching, in_live, "run full screen without asking",
     [](const std::string& v, program_options* o) -> std::string {
         // "false" leaves the choice alone and does not select windowed. --windowed mirrors this,
         // so turning one off never undoes the other.
         if (v == "true") o->display = display_choice::fullscreen;
         return "";
     }},
    {"-w,--windowed", flag_value, option_group::watching, in_live, "run in a window without asking",
     [](const std::string& v, program_options* o) -> std::string {
         if (v == "true") o->display = display_choice::windowed;
         return "";
     }},
    {"-s,--scale", "N", option_group::watching, in_live,
     "window client area N x (320 x 200), or N x (320 x 240) with --aspect 4:3 (default: the largest that fits in "
     "three quarters of the desktop)",
     whole<&program_options::scale, 1, 16>},
    {"--aspect", "4:3|16:10", option_group::watching, in_live,
     "4:3 shows the picture as on a CRT; 16:10 (default) keeps square pixels",
     [](const std::string& v, program_options* o) -> std::string {
         if (v != "4:3" && v != "16:10") return "wants 4:3 or 16:10, not " + shown(v);
         // Needs the test above: by itself it would take any text other than "4:3" for 16:10.
         o->crt_aspect = v == "4:3";
         return "";
     }},
    {"--integer-scaling", flag_value, option_group::watching, in_live, "scale the picture by whole multiples only",
     flag<&program_options::integer_scaling>},
    {"--vsync", flag_value, option_group::watching, in_live,
     "present in step with the display (default); --no-vsync runs as fast as it can", flag<&program_options::vsync>,
     "no-vsync"},
    {"--no-sound", flag_value, option_group::watching, in_live,
     "no audio device: the music is decoded at real-time pace for the clock (without a device the show stops with "
     "\"Can't init bass\")",
     flag<&program_options::no_sound>},
    {"-l,--loop", flag_value, option_group::watching, in_live, "when the show ends, start it again from the beginning",
     flag<&program_options::loop>},
    {"--stats", flag_value, option_group::watching, in_live,
     "once a second, print the frames per second and a frame's render, conversion and present times on stderr",
     flag<&program_options::stats>},
    {"--screenshot-dir", "DIR", option_group::watching, in_live,
     "where F12 writes screenshots (default: $XDG_PICTURES_DIR/raydemo, else the working directory)",
     directory<&program_options::screenshot_dir, true>},
    {"--geometry", "WxH+X+Y", option_group::watching, in_live,
     "the window's client size and the place of its frame's corner, as X programs take them: WxH, +X+Y or both "
     "(-X, -Y from the right and bottom); default: as the window was left last time, if it fits",
     [](const std::string& v, program_options* o) -> std::string {
         if (parse_window_geometry(v, &o->geometry)) return "";
         return "wants WxH, +X+Y or WxH+X+Y (sides 1 to 16384, offsets up to 32767) such as 960x600+100+50, not " +
                shown(v);
     }},
    {"--start", "ROW", option_group::watching, in_live,
     "start the show at row ROW (0 to 1599; 64 rows a pattern) with the music from there, the show as it is "
     "there when played from the start",
     [](const std::string& v, program_options* o) -> std::string {
         // Four digits are enough for 1599. The range covers 1600 rows, which is 25 patterns of
         // 64.
         if (!decimal_digits(v, 4) || std::strtol(v.c_str(), nullptr, 10) > 1599)
             return "wants a row from 0 to 1599, not " + shown(v);
         o->start_row = static_cast<double>(std::strtol(v.c_str(), nullptr, 10));
         return "";
     },
     nullptr, false},

    // Rendering offline.
    {"--rows", "FIRST:LAST:STEP", option_group::offline, in_offline,
     "render frame n at row FIRST + n*STEP, up to LAST (both between -32768 and 32768, STEP at least 1/256), with "
     "no window and no sound; without --dump it says how fast",
     [](const std::string& v, program_options* o) -> std::string {
         // Both marks are set before the text is read, so they stand even when parse_rows refuses
         // it. rows_given is what keeps --benchmark from replacing the range.
         o->offline = true;
         o->rows_given = true;
         return parse_rows(v, &o->rows_first, &o->rows_last, &o->rows_step);
     },
     nullptr, false},
    {"--benchmark", flag_value, option_group::offline, in_offline,
     "render the whole show (or the --rows) offline, frame after frame as the window does, as fast as it can, and "
     "print frames per second (mean, 1% low) and rays per second for each scene and the show",
     [](const std::string& v, program_options* o) -> std::string {
         // "false" must return before anything is touched, or it would still switch to offline
         // rendering and set a range.
         if (v != "true") return "";
         o->offline = o->benchmark = true;
         // Makes the order of the two options irrelevant: after --rows its range is kept, and a
         // --rows that comes later overwrites the defaults set here.
         if (!o->rows_given) {
             o->rows_first = 0.0;
             o->rows_last = benchmark_last_row;
             o->rows_step = benchmark_rows_step;
         }
         return "";
     },
     nullptr, false},
    {"--dump", "DIR", option_group::offline, in_live | in_offline,
     "write every frame as DIR/frame_NNNNN.png and its row in DIR/rows.txt: the frames of --rows, or without it "
     "those of the show as it plays",
     directory<&program_options::dump_dir, false>, nullptr, false},
    {"--every", "K", option_group::offline, in_live | in_offline,
     "with --dump: write only the frames whose number is a multiple of K", whole<&program_options::every, 1, 1000000000>},

    // Capturing.
    {"--capture", "DIR", option_group::capture, in_capture,
     "frame n at music time n/F into DIR/frame_NNNNN.png, rows into DIR/rows.txt, the audio into DIR/audio.wav",
     directory<&program_options::capture_dir, false>, nullptr, false},
    {"--capture-video", "FILE", option_group::capture, in_capture,
     "the same encoded by ffmpeg into FILE: .mp4, .mkv, .mov (H.264 + AAC) or .webm (VP9 + Opus)",
     [](const std::string& v, program_options* o) -> std::string {
         // Tested first to give a plainer reason; container_of would find no extension in an empty
         // name and the message would be about formats.
         if (v.empty()) return "wants a file name, not an empty name";
         if (container_of(v) == video_container::none) return unknown_container_text(v);
         o->capture_video = v;
         return "";
     },
     nullptr, false},
    {"--fps", "F", option_group::capture, in_capture,
     "frames per second, 1 to 1000: 60 (default), 50, 59.94 or a ratio such as 60000/1001",
     [](const std::string& v, program_options* o) -> std::string {
         // Since parse_frame_rate writes only on success, a refused value leaves the rate set
         // before. What is stored is the reduced ratio, so "60/2" becomes 30 and 1.
         if (parse_frame_rate(v, &o->fps_num, &o->fps_den)) return "";
         return "wants 1 to 1000 frames per second such as 60, 59.94 or 60000/1001, not " + shown(v);
     }},
    {"--capture-scale", "N", option_group::capture, in_capture, "scale the captured frames by N, nearest neighbour",
     whole<&program_options::capture_scale, 1, 16>},
    {"--capture-frames", "N", option_group::capture, in_capture, "stop after N frames (default: when the show ends)",
     whole<&program_options::capture_frames, 1, 1000000000>, nullptr, false},
    {"-y,--force", flag_value, option_group::capture, in_capture,
     "replace an earlier capture in DIR or an existing video FILE (refused without it); Ctrl+C keeps the frames "
     "encoded as FILE.partial.EXT (show.partial.mp4)",
     flag<&program_options::force>, nullptr, false},

    // Rendering.
    {"-r,--resolution", "WxH|desktop|window", option_group::render, in_any,
     "render the show at WxH (W a multiple of 4, H of 8; more is seen at the sides of a wide picture), at the "
     "full-screen size (desktop) or following the window (window); default 320x200",
     parse_resolution},
    {"-t,--threads", "N", option_group::render, in_any,
     "render on N threads (default: one per online processor; 1 renders on the main thread)",
     whole<&program_options::threads, 1, 256>},
    {"--parallel", "frames|bands", option_group::render, in_offline | in_capture,
     "offline: render several frames at once, each on one thread (frames, the default up to 640 x 480), or split "
     "each frame into bands of rows on all threads (bands, the default above and where memory is short)",
     [](const std::string& v, program_options* o) -> std::string {
         if (v != "frames" && v != "bands") return "wants frames or bands, not " + shown(v);
         // Only "bands" sets this; the test above has already left "frames" as the one other
         // possibility.
         o->split_frames = v == "bands";
         return "";
     }},

    // General.
    {"-d,--data", "DIR", option_group::general, in_any,
     "read the data files from DIR (default: the working directory if it holds them, else $RAYDEMO_DATA, else the "
     "installed ones)",
     directory<&program_options::data_dir, true>},
    {"-c,--config", "FILE", option_group::general, in_any,
     "read settings from FILE instead of ~/.config/raydemo/raydemo.conf",
     [](const std::string& v, program_options* o) -> std::string {
         if (v.empty()) return "wants a file, not an empty name";
         // Stored as given, with no "~" expanded. The row's role, config, tells whoever walks the
         // table that this value names the file of settings and is not itself a setting.
         o->config_file = v;
         return "";
     },
     nullptr, false, option_role::config},
    {"--completions", "bash|zsh", option_group::general, in_any, "print the shell's completion script and exit",
     [](const std::string& v, program_options*) -> std::string {
         // Checks the name but stores nothing, so the caller has to keep the value itself and act
         // on the row's role.
         return v == "bash" || v == "zsh" ? "" : "wants bash or zsh, not " + shown(v);
     },
     nullptr, false, option_role::completions},
    {"-h,--help", flag_value, option_group::general, in_any, "print this help and exit", accepted, nullptr, false,
     option_role::help},
    {"-V,--version", flag_value, option_group::general, in_any, "print the version and exit", accepted, nullptr, false,
     option_role::version},
};

// Names are written without dashes, as long_names gives them, and have to be kept in step with the
// table by hand.
const std::array<const char*, 2> contradictions[] = {{"fullscreen", "windowed"}};

// Each row's long names, parsed once from its `names` and `negation`.
const std::vector<std::vector<std::string>>& all_long_names() {
    // A local static is built on the first call and never changed afterwards, so the spans that
    // long_names hands out stay valid while the program runs. Entry i belongs to rows[i], and
    // index_of relies on that.
    static const std::vector<std::vector<std::string>> names = [] {
        std::vector<std::vector<std::string>> out;
        for (const option_row& row : rows) {
            std::vector<std::string> mine;
            std::string all = row.names;
            // Walks the comma-separated names. For "-s,--scale", 10 characters long, the first
            // pass takes "-s" and moves to 3; the second finds no comma, takes "--scale" and moves
            // to 11, which ends the loop.
            for (size_t at = 0; at <= all.size();) {
                size_t comma = all.find(',', at);
                if (comma == std::string::npos) comma = all.size();
                const std::string name = all.substr(at, comma - at);
                // rfind from position 0 can match only at the start, so this is a prefix test.
                // Short names have one dash and are passed over.
                if (name.rfind("--", 0) == 0) mine.push_back(name.substr(2));
                at = comma + 1;
            }
            // Added last so that the front entry remains the option's own name. As it shares the
            // row, find_option returns the same row for "vsync" and "no-vsync", and its caller
            // must compare with `negation` to tell them apart.
            if (row.negation) mine.push_back(row.negation);
            out.push_back(std::move(mine));
        }
        return out;
    }();
    return names;
}

// Subtracting pointers is defined only within one array, so `row` must be an element of the table;
// a copy of a row would give a meaningless index.
size_t index_of(const option_row& row) { return static_cast<size_t>(&row - rows); }

}  // namespace

std::span<const option_row> option_table() { return rows; }

std::span<const std::string> long_names(const option_row& row) { return all_long_names()[index_of(row)]; }

// front() needs at least one long name, which every row in the table has; a row with a short name
// alone would break this.
std::string option_name(const option_row& row) { return "--" + long_names(row).front(); }

std::string short_name(const option_row& row) {
    const std::string names = row.names;
    // The second character separates the cases: "-s,--scale" gives "-s", while "--aspect" has a
    // dash there and gives nothing. The size test comes first so that both characters exist.
    return names.size() > 2 && names[0] == '-' && names[1] != '-' ? names.substr(0, names.find(',')) : std::string();
}

// A linear search for an exact match: case counts and abbreviations are not accepted. The pointer
// leads into the table, so it can be passed on to long_names and option_name.
const option_row* find_option(const std::string& long_name) {
    for (const option_row& row : rows)
        for (const std::string& n : long_names(row))
            if (n == long_name) return &row;
    return nullptr;
}

std::span<const std::array<const char*, 2>> contradicting_options() { return contradictions; }

std::string option_purpose(const option_row& row) {
    // Compares the whole set of bits, not single ones, so a new combination of modes falls to the
    // default unless it gets a case.
    switch (row.modes) {
    case in_live: return "for the window";
    case in_capture: return "for captures (--capture, --capture-video)";
    // --dump and --every are the rows with this pair of modes, which is why the pair can be
    // described by the option's name.
    case in_live | in_offline: return "for --dump";
    // Takes the rows for offline alone and also --parallel, whose modes are offline and capture.
    // Rows with in_any would land here too, but they have an effect in each mode, so the question
    // does not arise for them.
    default: return "for offline rendering";
    }
}
