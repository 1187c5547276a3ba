#include "app/options.h"

#include "app/frame_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <thread>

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
    if (n <= 0 || d <= 0 || n > 1000 * d) return false;
    int64_t g = std::gcd(n, d);
    *num = n / g;
    *den = d / g;
    return true;
}

namespace {

bool parse_number(const std::string& text, double* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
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
    size_t a = text.find(':'), b = a == std::string::npos ? a : text.find(':', a + 1);
    double first, last, step;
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
    if (!parse_number(v, &k) || k < 1 || k > 1e9 || k != std::floor(k)) {
        *error = std::string("--every wants a whole number of at least 1, not \"") + v + "\"";
        return false;
    }
    o.every = static_cast<int32_t>(k);
    return true;
}
bool whole_number(const char* v, double low, double high, int64_t* out) {
    double k;
    if (!parse_number(v, &k) || k < low || k > high || k != std::floor(k)) return false;
    *out = static_cast<int64_t>(k);
    return true;
}
bool set_scale(program_options& o, const char* v, std::string* error) {
    int64_t k;
    if (!whole_number(v, 1, 16, &k)) {
        *error = std::string("--scale wants a whole number from 1 to 16, not \"") + v + "\"";
        return false;
    }
    o.scale = static_cast<int32_t>(k);
    return true;
}
bool set_integer_scaling(program_options& o, const char*, std::string*) {
    o.integer_scaling = true;
    return true;
}
bool set_aspect(program_options& o, const char* v, std::string* error) {
    if (std::strcmp(v, "4:3") == 0) {
        o.crt_aspect = true;
    } else if (std::strcmp(v, "16:10") == 0) {
        o.crt_aspect = false;
    } else {
        *error = std::string("--aspect wants 4:3 or 16:10, not \"") + v + "\"";
        return false;
    }
    return true;
}
bool set_vsync(program_options& o, const char*, std::string*) {
    o.vsync = true;
    return true;
}
bool set_loop(program_options& o, const char*, std::string*) {
    o.loop = true;
    return true;
}
bool set_capture(program_options& o, const char* v, std::string* error) {
    if (*v == '\0') {
        *error = "--capture wants a directory";
        return false;
    }
    o.capture_dir = v;
    return true;
}
bool set_capture_video(program_options& o, const char* v, std::string* error) {
    if (*v == '\0') {
        *error = "--capture-video wants a file name";
        return false;
    }
    o.capture_video = v;
    return true;
}
bool set_fps(program_options& o, const char* v, std::string* error) {
    if (!parse_frame_rate(v, &o.fps_num, &o.fps_den)) {
        *error = std::string("--fps wants a rate above 0 and up to 1000 such as 60, 59.94 or 60000/1001, not \"") +
                 v + "\"";
        return false;
    }
    return true;
}
bool set_threads(program_options& o, const char* v, std::string* error) {
    int64_t k;
    if (!whole_number(v, 1, 256, &k)) {
        *error = std::string("--threads wants a whole number from 1 to 256, not \"") + v + "\"";
        return false;
    }
    o.threads = static_cast<int32_t>(k);
    return true;
}
bool set_resolution(program_options& o, const char* v, std::string* error) {
    const std::string text = v;
    if (text == "desktop") {
        o.resolution = program_options::size_choice::desktop;
        return true;
    }
    if (text == "window") {
        o.resolution = program_options::size_choice::window;
        return true;
    }
    const size_t x = text.find('x');
    int64_t w = 0, h = 0;
    if (x == std::string::npos || !whole_number(text.substr(0, x).c_str(), 4, 8192, &w) ||
        !whole_number(text.substr(x + 1).c_str(), 8, 8192, &h) || !frame_size_allowed(w, h)) {
        *error = "--resolution wants WxH (W a multiple of 4, H of 8, from 4x8 to 8192x8192), desktop or window, not \"" +
                 text + "\"";
        return false;
    }
    o.resolution = program_options::size_choice::fixed;
    o.width = static_cast<int32_t>(w);
    o.height = static_cast<int32_t>(h);
    return true;
}
bool set_parallel(program_options& o, const char* v, std::string* error) {
    if (std::strcmp(v, "frames") == 0) {
        o.split_frames = false;
    } else if (std::strcmp(v, "bands") == 0) {
        o.split_frames = true;
    } else {
        *error = std::string("--parallel wants frames or bands, not \"") + v + "\"";
        return false;
    }
    return true;
}
bool set_capture_scale(program_options& o, const char* v, std::string* error) {
    int64_t k;
    if (!whole_number(v, 1, 16, &k)) {
        *error = std::string("--capture-scale wants a whole number from 1 to 16, not \"") + v + "\"";
        return false;
    }
    o.capture_scale = static_cast<int32_t>(k);
    return true;
}
bool set_capture_frames(program_options& o, const char* v, std::string* error) {
    if (!whole_number(v, 1, 1e9, &o.capture_frames)) {
        *error = std::string("--capture-frames wants a whole number of at least 1, not \"") + v + "\"";
        return false;
    }
    return true;
}
bool set_help(program_options& o, const char*, std::string*) {
    o.help = true;
    return true;
}

struct option_row {
    const char* name;
    const char* value;  // placeholder of the value, or null for a flag
    const char* help;
    bool (*apply)(program_options&, const char* value, std::string* error);
};

const option_row option_table[] = {
    {"--fullscreen", nullptr, "run full screen without asking", set_fullscreen},
    {"--windowed", nullptr, "run in a window without asking", set_windowed},
    {"--no-sound", nullptr, "no audio device: decode the music at real-time pace for the clock", set_no_sound},
    {"--data", "DIR", "read the data files from DIR and write avri.log there (default: working directory)", set_data},
    {"--rows", "FIRST:LAST:STEP", "offline: frame n at row FIRST + n*STEP up to LAST, no window, no sound", set_rows},
    {"--dump", "DIR", "write every frame as DIR/frame_NNNNN.png and its row in DIR/rows.txt", set_dump},
    {"--every", "K", "with --dump: write only frames whose number is a multiple of K", set_every},
    {"--scale", "N", "open the window with a client area of N x (320 x 200); it stays resizable", set_scale},
    {"--integer-scaling", nullptr, "scale the picture by whole multiples only (no uneven pixels)", set_integer_scaling},
    {"--aspect", "4:3|16:10", "4:3 shows the picture as on a CRT; 16:10 (default) keeps square pixels", set_aspect},
    {"--vsync", nullptr, "present in step with the display (default: no frame-rate limit)", set_vsync},
    {"--loop", nullptr, "when the show ends, start it again from the beginning", set_loop},
    {"--resolution", "WxH|desktop|window",
     "render at WxH (W a multiple of 4, H of 8), at the full-screen size, or following the window (default 320x200)",
     set_resolution},
    {"--threads", "N", "render on N threads (default: one per processor; 1: all on one thread)", set_threads},
    {"--parallel", "frames|bands", "offline: render several frames at once (default) or split each frame", set_parallel},
    {"--capture", "DIR", "offline: frame n at music time n/F into DIR/frame_NNNNN.png, audio into DIR/audio.wav",
     set_capture},
    {"--capture-video", "FILE", "offline: the same, encoded with the audio into FILE by ffmpeg (e.g. show.mp4)",
     set_capture_video},
    {"--fps", "F", "capture frame rate: 60 (default), 50, 59.94 or a ratio such as 60000/1001", set_fps},
    {"--capture-scale", "N", "scale the frames of --capture-video by N, nearest neighbour", set_capture_scale},
    {"--capture-frames", "N", "stop a capture after N frames (default: when the show ends)", set_capture_frames},
    {"--help", nullptr, "print this list and exit", set_help},
};

}  // namespace

bool parse_options(int argc, const char* const* argv, program_options* out, std::string* error) {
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
            value = argv[++i];
        }
        if (!row->apply(o, value, error)) return false;
    }
    // Combinations that would silently do something else than asked.
    bool capture_only = o.fps_num != 60 || o.fps_den != 1 || o.capture_scale != 1 || o.capture_frames != 0;
    if (capture_only && !o.capturing()) {
        *error = "--fps, --capture-scale and --capture-frames need --capture or --capture-video";
        return false;
    }
    if (o.resolution != program_options::size_choice::fixed && (o.offline || o.capturing())) {
        *error = "--resolution desktop and window follow a screen; offline runs want a size such as 1920x1080";
        return false;
    }
    if (o.capturing() && o.offline) {
        *error = "--capture and --capture-video keep their own clock; they do not combine with --rows";
        return false;
    }
    if (o.capturing() && !o.dump_dir.empty()) {
        *error = "--capture writes its own frames; it does not combine with --dump";
        return false;
    }
    if (o.loop && (o.offline || o.capturing())) {
        *error = "--loop plays the live show; it does not combine with --rows or a capture";
        return false;
    }
    *out = o;
    return true;
}

std::string options_help() {
    auto left_of = [](const option_row& r) {
        return std::string("  ") + r.name + (r.value ? std::string(" ") + r.value : "");
    };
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

int32_t render_threads(const program_options& o) {
    if (o.threads > 0) return o.threads;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(std::min(n, 256u));
}
