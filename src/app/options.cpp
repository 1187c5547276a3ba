#include "app/options.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "app/capture.h"
#include "app/frame_buffer.h"
#include "app/user_dirs.h"
#include "platform/input_file.h"
#include "platform/wav_writer.h"

#ifndef RAYDEMO_VERSION
#define RAYDEMO_VERSION "0"
#endif

bool parse_frame_rate(const std::string& text, int64_t* num, int64_t* den) {
    // Whole digits only, so that "59.94" is exactly 5994/100 and no float rounds it.
    auto whole = [](const std::string& t, int64_t* out, int64_t* digits) {
        if (t.empty() || t.size() > 9) return false;
        int64_t v = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        *out = v;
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
        if (!whole(dot == 0 ? std::string("0") : text.substr(0, dot), &i, nullptr) || !whole(frac, &f, &digits))
            return false;
        d = 1;
        for (int64_t k = 0; k < digits; ++k) d *= 10;
        n = i * d + f;
    } else if (!whole(text, &n, nullptr)) {
        return false;
    }
    if (n <= 0 || d <= 0 || n < d || n > 1000 * d) return false;
    int64_t g = std::gcd(n, d);
    *num = n / g;
    *den = d / g;
    return true;
}

video_container container_of(const std::string& path) {
    size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return video_container::none;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "mp4") return video_container::mp4;
    if (ext == "mkv") return video_container::mkv;
    if (ext == "mov") return video_container::mov;
    if (ext == "webm") return video_container::webm;
    return video_container::none;
}

std::string unknown_container_text(const std::string& path) {
    return "cannot tell the format of \"" + path +
           "\": use a name ending in .mp4, .mkv or .mov (H.264 + AAC) or .webm (VP9 + Opus)";
}

std::string version_line() { return std::string("raydemo ") + RAYDEMO_VERSION; }

namespace {

// Where an option has an effect.
enum : unsigned { in_live = 1, in_offline = 2, in_capture = 4, in_any = 7 };

unsigned mode_bit(run_mode m) {
    return m == run_mode::live ? in_live : m == run_mode::offline ? in_offline : in_capture;
}

const char* const group_watching = "Watching (in a window or full screen)";
const char* const group_offline = "Rendering offline";
const char* const group_capture = "Capturing (offline, frame-exact, with the audio)";
const char* const group_render = "Rendering";
const char* const group_general = "General";

struct declared {
    CLI::Option* option;
    unsigned modes;
    const char* purpose;  // for the message when it is typed where it has no effect
};

bool parse_number(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// FIRST:LAST:STEP, three numbers; the message or empty. Rows lie within
// +-32768, where a float resolves 1/512 row, and a step is at least 1/256 row:
// every frame's row then lies above the one before and a run ends after at
// most 2^24 frames.
std::string parse_rows(const std::string& text, double* first, double* last, double* step) {
    size_t a = text.find(':'), b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos || !parse_number(text.substr(0, a), first) ||
        !parse_number(text.substr(a + 1, b - a - 1), last) || !parse_number(text.substr(b + 1), step))
        return "wants FIRST:LAST:STEP (three numbers), not \"" + text + "\"";
    if (!(*step > 0.0)) return "STEP must be above 0, not \"" + text + "\"";
    if (!(*step >= rows_step_min)) return "STEP must be at least 1/256 row (0.00390625), not \"" + text + "\"";
    if (!(std::fabs(*first) <= rows_limit) || !(std::fabs(*last) <= rows_limit))
        return "FIRST and LAST must lie between -32768 and 32768, not \"" + text + "\"";
    return "";
}

// One to `most` decimal digits and nothing else.
bool decimal_digits(const std::string& t, size_t most) {
    return !t.empty() && t.size() <= most &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

CLI::Validator whole_number(int64_t low, int64_t high) {
    return CLI::Validator(
        [low, high](std::string& v) -> std::string {
            const bool digits = decimal_digits(v, 10);
            int64_t k = digits ? std::strtoll(v.c_str(), nullptr, 10) : -1;
            if (digits && k >= low && k <= high) return "";
            return "wants a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
                   v + "\"";
        },
        "");
}

CLI::Validator named(const char* what) {
    return CLI::Validator(
        [what](std::string& v) -> std::string { return v.empty() ? std::string("wants ") + what + ", not an empty name" : ""; },
        "");
}

CLI::Validator rows_text() {
    return CLI::Validator(
        [](std::string& v) {
            double a, b, c;
            return parse_rows(v, &a, &b, &c);
        },
        "");
}

CLI::Validator frame_rate() {
    return CLI::Validator(
        [](std::string& v) -> std::string {
            int64_t n, d;
            if (parse_frame_rate(v, &n, &d)) return "";
            return "wants 1 to 1000 frames per second such as 60, 59.94 or 60000/1001, not \"" + v + "\"";
        },
        "");
}

// One of two names.
CLI::Validator one_of(const char* a, const char* b) {
    return CLI::Validator(
        [a, b](std::string& v) -> std::string {
            return v == a || v == b ? "" : std::string("wants ") + a + " or " + b + ", not \"" + v + "\"";
        },
        "");
}

// WxH (W a multiple of 4, H of 8, 4x8 to 8192x8192), desktop or window.
std::string parse_resolution(const std::string& text, program_options* o) {
    if (text == "desktop" || text == "window") {
        o->resolution = text == "desktop" ? program_options::size_choice::desktop : program_options::size_choice::window;
        o->width = o->height = 0;
        return "";
    }
    const size_t x = text.find('x');
    auto whole = [](const std::string& t, int64_t* v) {
        if (!decimal_digits(t, 5)) return false;
        *v = std::strtoll(t.c_str(), nullptr, 10);
        return true;
    };
    int64_t w = 0, h = 0;
    if (x == std::string::npos || !whole(text.substr(0, x), &w) || !whole(text.substr(x + 1), &h) ||
        !frame_size_allowed(w, h))
        return "wants WxH with W a multiple of 4 and H of 8, from 4x8 to 8192x8192 (such as 1920x1080), desktop "
               "or window, not \"" + text + "\"";
    o->resolution = program_options::size_choice::fixed;
    o->width = static_cast<int32_t>(w);
    o->height = static_cast<int32_t>(h);
    return "";
}

CLI::Validator resolution_text() {
    return CLI::Validator(
        [](std::string& v) {
            program_options o;
            return parse_resolution(v, &o);
        },
        "");
}

CLI::Validator video_file() {
    return CLI::Validator(
        [](std::string& v) -> std::string {
            if (v.empty()) return "wants a file name, not an empty name";
            return container_of(v) != video_container::none ? "" : unknown_container_text(v);
        },
        "");
}

// Every option, one call each: where it has an effect, its names, value and help.
std::vector<declared> declare(CLI::App& app, program_options& o) {
    std::vector<declared> rows;
    auto add = [&rows](unsigned modes, const char* purpose, CLI::Option* option) {
        rows.push_back({option, modes, purpose});
        return option;
    };
    const char* window = "for the window";
    const char* captures = "for captures (--capture, --capture-video)";

    add(in_live, window, app.add_flag_callback("-f,--fullscreen", [&o] { o.display = display_choice::fullscreen; },
                                               "run full screen without asking"))
        ->group(group_watching);
    add(in_live, window, app.add_flag_callback("-w,--windowed", [&o] { o.display = display_choice::windowed; },
                                               "run in a window without asking"))
        ->group(group_watching);
    add(in_live, window,
        app.add_option("-s,--scale", o.scale,
                       "window client area N x (320 x 200), or N x (320 x 240) with --aspect 4:3 (default: the "
                       "largest that fits in three quarters of the desktop)")
            ->check(whole_number(1, 16))
            ->type_name("N"))
        ->group(group_watching);
    add(in_live, window,
        app.add_option_function<std::string>(
               "--aspect", [&o](const std::string& v) { o.crt_aspect = v == "4:3"; },
               "4:3 shows the picture as on a CRT; 16:10 (default) keeps square pixels")
            ->check(one_of("4:3", "16:10"))
            ->type_name("4:3|16:10"))
        ->group(group_watching);
    add(in_live, window,
        app.add_flag("--integer-scaling", o.integer_scaling, "scale the picture by whole multiples only"))
        ->group(group_watching);
    add(in_live, window,
        app.add_flag("--vsync,!--no-vsync", o.vsync,
                     "present in step with the display (default); --no-vsync runs as fast as it can"))
        ->group(group_watching);
    add(in_live, window,
        app.add_flag("--no-sound", o.no_sound, "no audio device: the music is decoded at real-time pace for the clock"))
        ->group(group_watching);
    add(in_live, window, app.add_flag("-l,--loop", o.loop, "when the show ends, start it again from the beginning"))
        ->group(group_watching);
    add(in_live, window,
        app.add_option_function<std::string>(
               "--screenshot-dir", [&o](const std::string& v) { o.screenshot_dir = expand_home(v); },
               "where F12 writes screenshots (default: $XDG_PICTURES_DIR/raydemo, else the working directory)")
            ->check(named("a directory"))
            ->type_name("DIR"))
        ->group(group_watching);

    add(in_offline, "for offline rendering",
        app.add_option_function<std::string>(
               "--rows",
               [&o](const std::string& v) {
                   o.offline = true;
                   parse_rows(v, &o.rows_first, &o.rows_last, &o.rows_step);
               },
               "frame n shows row FIRST + n*STEP, up to LAST (both between -32768 and 32768, STEP at least "
               "1/256); no window, no sound")
            ->check(rows_text())
            ->type_name("FIRST:LAST:STEP")
            ->configurable(false))
        ->group(group_offline);
    add(in_live | in_offline, "for --dump",
        app.add_option("--dump", o.dump_dir, "write every frame as DIR/frame_NNNNN.png and its row in DIR/rows.txt")
            ->check(named("a directory"))
            ->type_name("DIR")
            ->configurable(false))
        ->group(group_offline);
    add(in_live | in_offline, "for --dump",
        app.add_option("--every", o.every, "with --dump: write only the frames whose number is a multiple of K")
            ->check(whole_number(1, 1000000000))
            ->type_name("K"))
        ->group(group_offline);

    add(in_capture, captures,
        app.add_option("--capture", o.capture_dir,
                       "frame n at music time n/F into DIR/frame_NNNNN.png, rows into DIR/rows.txt, the audio into "
                       "DIR/audio.wav")
            ->check(named("a directory"))
            ->type_name("DIR")
            ->configurable(false))
        ->group(group_capture);
    add(in_capture, captures,
        app.add_option("--capture-video", o.capture_video,
                       "the same encoded by ffmpeg into FILE: .mp4, .mkv, .mov (H.264 + AAC) or .webm (VP9 + Opus)")
            ->check(video_file())
            ->type_name("FILE")
            ->configurable(false))
        ->group(group_capture);
    add(in_capture, captures,
        app.add_option_function<std::string>(
               "--fps", [&o](const std::string& v) { parse_frame_rate(v, &o.fps_num, &o.fps_den); },
               "frames per second, 1 to 1000: 60 (default), 50, 59.94 or a ratio such as 60000/1001")
            ->check(frame_rate())
            ->type_name("F"))
        ->group(group_capture);
    add(in_capture, captures,
        app.add_option("--capture-scale", o.capture_scale, "scale the captured frames by N, nearest neighbour")
            ->check(whole_number(1, 16))
            ->type_name("N"))
        ->group(group_capture);
    add(in_capture, captures,
        app.add_option("--capture-frames", o.capture_frames, "stop after N frames (default: when the show ends)")
            ->check(whole_number(1, 1000000000))
            ->type_name("N")
            ->configurable(false))
        ->group(group_capture);
    add(in_capture, captures,
        app.add_flag("-y,--force", o.force,
                     "replace an earlier capture in DIR or an existing video FILE (refused without it); Ctrl+C "
                     "keeps the frames encoded as FILE.partial.EXT (show.partial.mp4)")
            ->configurable(false))
        ->group(group_capture);

    add(in_any, "",
        app.add_option_function<std::string>(
               "-r,--resolution", [&o](const std::string& v) { parse_resolution(v, &o); },
               "render the show at WxH (W a multiple of 4, H of 8; more is seen at the sides of a wide picture), at "
               "the full-screen size (desktop) or following the window (window); default 320x200")
            ->check(resolution_text())
            ->type_name("WxH|desktop|window"))
        ->group(group_render);
    add(in_any, "",
        app.add_option("-t,--threads", o.threads,
                       "render on N threads (default: one per online processor; 1 renders on the main thread)")
            ->check(whole_number(1, 256))
            ->type_name("N"))
        ->group(group_render);
    add(in_offline | in_capture, "for offline rendering",
        app.add_option_function<std::string>(
               "--parallel", [&o](const std::string& v) { o.split_frames = v == "bands"; },
               "offline: render several frames at once, each on one thread (frames, the default), or split each "
               "frame into bands of rows (bands, also for frames larger than 640 x 480 or too many to hold in "
               "memory)")
            ->check(one_of("frames", "bands"))
            ->type_name("frames|bands"))
        ->group(group_render);

    add(in_any, "",
        app.add_option_function<std::string>(
               "-d,--data", [&o](const std::string& v) { o.data_dir = expand_home(v); },
               "read the data files from DIR (default: the working directory if it holds them, else $RAYDEMO_DATA, "
               "else the installed ones)")
            ->check(named("a directory"))
            ->type_name("DIR"))
        ->group(group_general);
    return rows;
}

// Config items of options that have no effect in the run's mode are dropped,
// so that a saved window size does not stand in the way of a capture.
class mode_config final : public CLI::ConfigTOML {
public:
    explicit mode_config(std::set<std::string> unused) : unused_(std::move(unused)) {}
    std::vector<CLI::ConfigItem> from_config(std::istream& input) const override {
        std::vector<CLI::ConfigItem> items = CLI::ConfigTOML::from_config(input);
        std::vector<CLI::ConfigItem> kept;
        for (CLI::ConfigItem& item : items) {
            if (item.parents.empty() && unused_.count(item.name)) continue;
            kept.push_back(std::move(item));
        }
        return kept;
    }

private:
    std::set<std::string> unused_;
};

void set_help_flags(CLI::App& app) {
    app.set_help_flag("-h,--help", "print this help and exit")->group(group_general);
    app.set_version_flag("-V,--version", version_line(), "print the version and exit")->group(group_general);
}

// Every long name of an option ("vsync", "no-vsync").
std::vector<std::string> long_names(const CLI::Option* option) {
    return option->get_lnames();
}

std::string first_long(const CLI::Option* option) { return "--" + option->get_lnames().front(); }

bool given(const std::vector<declared>& rows, const char* name) {
    for (const declared& d : rows)
        for (const std::string& n : long_names(d.option))
            if (n == name) return d.option->count() > 0;
    return false;
}

std::string mode_phrase(const program_options& o, run_mode mode) {
    if (mode == run_mode::offline) return "with --rows";
    if (mode == run_mode::capture) return o.capture_video.empty() ? "with --capture" : "with --capture-video";
    return "when the show plays";
}

// Contradictions and options without effect among those typed; the message or empty.
std::string check_typed(const std::vector<declared>& rows, const program_options& typed) {
    if (given(rows, "fullscreen") && given(rows, "windowed"))
        return "--fullscreen and --windowed contradict each other; give one of them";
    bool capture = given(rows, "capture") || given(rows, "capture-video");
    if (capture && given(rows, "rows"))
        return "--rows renders on a clock of its own; it does not combine with --capture or --capture-video";
    if (capture && given(rows, "dump"))
        return "a capture writes its own frames; --dump does not combine with --capture or --capture-video";
    const run_mode mode = typed.mode();
    for (const declared& d : rows) {
        if (d.option->count() == 0 || (d.modes & mode_bit(mode))) continue;
        std::string name = first_long(d.option);
        if (d.modes == in_capture) return name + " is " + d.purpose + "; it needs --capture or --capture-video";
        return name + " is " + d.purpose + "; it has no effect " + mode_phrase(typed, mode);
    }
    if (given(rows, "every") && !given(rows, "dump")) return "--every picks the frames of --dump; it needs --dump";
    if (typed.resolution != program_options::size_choice::fixed && mode != run_mode::live)
        return "--resolution desktop and window follow a screen; " + mode_phrase(typed, mode) +
               " give a size such as 1920x1080";
    return "";
}

// "H:MM:SS" of whole seconds.
std::string hours_text(int64_t seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string size_text(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Limits that only the options together decide, on the options of the run
// (the file's and the command line's): the captured frames' size and the
// length of a capture's audio. The message or empty.
std::string check_limits(const program_options& o) {
    const int64_t w = o.width > 0 ? o.width : design_width, h = o.height > 0 ? o.height : design_height;
    if (o.capturing()) {
        const int64_t cw = w * o.capture_scale, ch = h * o.capture_scale;
        if (cw > capture_side_max || ch > capture_side_max || cw * ch > capture_pixels_max)
            return "--capture-scale " + std::to_string(o.capture_scale) + " at " + size_text(w, h) + " makes " +
                   size_text(cw, ch) + " frames; a capture takes frames of at most " +
                   std::to_string(capture_side_max) + " pixels a side (what video encoders take) and 8192x8192 "
                   "pixels in all";
        const int64_t wav_frames = wav_max_frames(2);
        if (o.capture_frames > 0 &&
            capture_samples_before(o.capture_frames, o.fps_num, o.fps_den, capture_rate) > wav_frames) {
            const int64_t seconds = static_cast<int64_t>(
                static_cast<__int128>(o.capture_frames) * o.fps_den / o.fps_num);
            return "--capture-frames " + std::to_string(o.capture_frames) + " at " +
                   std::to_string(o.fps_num) + (o.fps_den == 1 ? "" : "/" + std::to_string(o.fps_den)) +
                   " fps is " + hours_text(seconds) + " of music; a capture holds at most " +
                   hours_text(wav_frames / capture_rate) + " (the audio a WAV file can hold)";
        }
    }
    return "";
}

// The configuration file's text, read only from a regular file of at most
// 1 MiB (a FIFO in its place would block, a device never end). False with the
// reason.
bool read_config(const std::string& path, std::string* text, std::string* reason) {
    constexpr size_t most = 1 << 20;
    const std::string too_large = "it is larger than 1 MiB, which no file of settings is";
    int64_t size = 0;
    int fd = open_regular_file(path.c_str(), reason, &size);
    if (fd < 0) return false;
    text->clear();
    bool ok = true;
    char buffer[4096];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reason = std::string("read error: ") + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text->size() + static_cast<size_t>(n) > most) {
            *reason = too_large;
            ok = false;
        } else {
            text->append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

// CLI11's own messages begin with the app's name for a few errors.
std::string error_text(const CLI::ParseError& e) {
    std::string text = e.what();
    const std::string prefix = "raydemo: ";
    if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
    return text;
}

void make_app(CLI::App& app) {
    app.name("raydemo");
    app.description("raydemo: a real-time ray-traced music demo");
}

std::string left_column(const CLI::Option* option) {
    std::string left;
    for (const std::string& s : option->get_snames()) left += "-" + s + ", ";
    std::vector<std::string> l = option->get_lnames();
    for (size_t i = 0; i < l.size(); ++i) left += (i ? ", --" : "--") + l[i];
    if (option->get_type_size_max() > 0 && !option->get_type_name().empty()) left += " " + option->get_type_name();
    return left;
}

// Breaks `text` into lines of at most `width` characters.
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

std::string options_help() {
    CLI::App app;
    make_app(app);
    program_options o;
    declare(app, o);
    app.add_option("-c,--config", "read settings from FILE instead of ~/.config/raydemo/raydemo.conf")
        ->type_name("FILE")
        ->group(group_general);
    set_help_flags(app);

    std::string text =
        "Usage: raydemo [OPTIONS]\n"
        "A real-time ray-traced music demo: it plays its music and ray traces its show in step with it, in a\n"
        "window or full screen, until the show ends or you press Escape. Without --fullscreen or --windowed it\n"
        "first asks \"semmosta?\": Yes runs full screen, No in a window.\n";
    const size_t left_width = 30, right_width = 72;
    for (const char* group : {group_watching, group_offline, group_capture, group_render, group_general}) {
        text += std::string("\n") + group + ":\n";
        for (const CLI::Option* option : app.get_options()) {
            if (option->get_group() != group) continue;
            std::string left = "  " + left_column(option);
            std::vector<std::string> lines = wrap(option->get_description(), right_width);
            if (left.size() + 2 > left_width) {
                text += left + "\n";
                left.clear();
            }
            for (const std::string& line : lines) {
                left.resize(left_width, ' ');
                text += left + line + "\n";
                left.clear();
            }
        }
    }
    text +=
        "\nKeys in the window:\n"
        "  Escape                      end the show (so does closing the window)\n"
        "  Alt+Enter, F11              switch between the window and full screen\n"
        "  Space                       pause and resume (music and picture together)\n"
        "  F12                         save the picture as raydemo-shot-NNNN.png, never overwriting\n"
        "\nConfiguration file:\n"
        "  ~/.config/raydemo/raydemo.conf ($XDG_CONFIG_HOME/raydemo/raydemo.conf), read before the command\n"
        "  line, which wins. One \"key = value\" a line with the long option names as keys, for example\n"
        "  \"windowed = true\", \"scale = 3\", \"aspect = 4:3\", \"vsync = false\", \"screenshot-dir = ~/Pictures\".\n"
        "  Settings that do not apply to a run (a window size during a capture) are left unused.\n"
        "\nEnvironment:\n"
        "  RAYDEMO_DATA                the data directory when the working directory does not hold the files\n"
        "  XDG_CONFIG_HOME             where raydemo/raydemo.conf is looked for (default ~/.config)\n"
        "  XDG_STATE_HOME              where the log avri.log goes when the data directory is read-only\n"
        "                              (default ~/.local/state, in raydemo/)\n"
        "  XDG_PICTURES_DIR            screenshots go to its raydemo/ folder\n";
    return text;
}

parse_outcome parse_options(int argc, const char* const* argv, const std::string& default_config,
                            program_options* out, std::string* message) {
    // 1. The command line alone: what was typed, and which configuration file.
    program_options typed;
    std::string config_given;
    std::vector<declared> typed_rows;
    {
        CLI::App app;
        make_app(app);
        typed_rows = declare(app, typed);
        app.add_option("-c,--config", config_given)->check(named("a file"))->type_name("FILE");
        set_help_flags(app);
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            *message = options_help();
            return parse_outcome::help;
        } catch (const CLI::CallForVersion&) {
            *message = version_line() + "\n";
            return parse_outcome::version;
        } catch (const CLI::ParseError& e) {
            *message = error_text(e);
            return parse_outcome::error;
        }
        std::string problem = check_typed(typed_rows, typed);
        if (!problem.empty()) {
            *message = problem;
            return parse_outcome::error;
        }
    }

    program_options o;
    // 2. The configuration file, without the settings that the run's mode does not use.
    const std::string config = config_given.empty() ? expand_home(default_config) : config_given;
    std::error_code ec;
    const bool config_there = std::filesystem::exists(std::filesystem::symlink_status(config, ec));
    if (!config.empty() && (!config_given.empty() || config_there)) {
        std::string settings, reason;
        if (!read_config(config, &settings, &reason)) {
            *message = "cannot read the configuration file \"" + config + "\": " + reason;
            return parse_outcome::error;
        }
        std::set<std::string> unused;
        CLI::App app;
        make_app(app);
        std::vector<declared> rows = declare(app, o);
        set_help_flags(app);
        for (const declared& d : rows)
            if (!(d.modes & mode_bit(typed.mode())) && d.option->get_configurable())
                for (const std::string& n : long_names(d.option)) unused.insert(n);
        app.config_formatter(std::make_shared<mode_config>(unused));
        app.allow_config_extras(CLI::config_extras_mode::error);
        std::istringstream input(settings);
        try {
            app.parse_from_stream(input);
        } catch (const CLI::ParseError& e) {
            std::string text = error_text(e);
            const std::string extras = "INI was not able to parse ";
            if (text.rfind(extras, 0) == 0) text = "unknown setting \"" + text.substr(extras.size()) + "\"";
            *message = "configuration file \"" + config + "\": " + text;
            return parse_outcome::error;
        }
        if (given(rows, "fullscreen") && given(rows, "windowed")) {
            *message = "configuration file \"" + config + "\": fullscreen and windowed contradict each other";
            return parse_outcome::error;
        }
        o.config_file = config;
    }

    // 3. The command line again, over the file's settings.
    {
        CLI::App app;
        make_app(app);
        declare(app, o);
        std::string ignored;
        app.add_option("-c,--config", ignored);
        set_help_flags(app);
        app.parse(argc, argv);  // parsed without error in step 1
    }
    std::string problem = check_limits(o);
    if (!problem.empty()) {
        *message = problem;
        return parse_outcome::error;
    }
    *out = o;
    return parse_outcome::run;
}

int32_t render_threads(const program_options& o) {
    if (o.threads > 0) return o.threads;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(std::min(n, 256u));
}
