/*
 * Turns key messages into viewer actions and holds the arithmetic and texts those actions need:
 * the next volume and its gain, the row a seek lands on, the list of keys and the screenshot file.
 * Nothing here is kept between calls; the caller holds the volume, mute and row and passes them
 * in. A screenshot goes from the folder check through the conversion to 8 bits to an exclusive
 * create, which is tried again under a new number if the name was taken meanwhile.
 */
#include "app/viewer_controls.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/frame_dump.h"
#include "engine/support/in_quotes.h"
#include "platform/png_writer.h"

viewer_action viewer_action_for(const window_message& msg) {
    if (msg.code != window_message_code::key_down) return viewer_action::none;
    // The key and its modifiers share one word: the repeat bit is taken off here, while the Alt
    // bit stays in the key. Alt+Left therefore misses the plain key_left case and ends as unknown.
    const bool repeat = (msg.wparam & key_repeat) != 0;
    const uint32_t key = msg.wparam & ~key_repeat;
    // Held down, a key repeats only where one more step is what is wanted.
    switch (key) {
    case key_plus: return viewer_action::volume_up;
    case key_minus: return viewer_action::volume_down;
    case key_left: return viewer_action::seek_back;
    case key_right: return viewer_action::seek_forward;
    default: break;
    }
    if (repeat) return viewer_action::none;
    switch (key) {
    case key_return | key_alt:
    case key_f11:
    case key_f11 | key_alt: return viewer_action::toggle_fullscreen;
    case key_space: return viewer_action::toggle_pause;
    case key_f12: return viewer_action::screenshot;
    case key_f1:
    case key_question:
    case key_h: return viewer_action::toggle_keys;
    case key_m: return viewer_action::toggle_mute;
    case key_home: return viewer_action::seek_start;
    case key_escape:
    case key_escape | key_alt:
    // Answering none instead of unknown keeps the caller from showing its hint for these keys.
    case key_q: return viewer_action::none;  // the window's: they end the show
    default: return viewer_action::unknown;
    }
}

namespace {

const viewer_key_text key_texts[] = {
    {"F1, ?, H", "show or hide the list of keys"},
    {"Space", "pause and resume (music and picture together)"},
    {"Left, Right", "a pattern (64 rows) back or on, the music with it"},
    {"Home", "back to the start"},
    {"M", "sound off and on"},
    {"+, -", "volume up and down (remembered for the next show)"},
    {"Alt+Enter, F11", "switch between the window and full screen"},
    {"F12", "save the picture as raydemo-shot-NNNN.png, never overwriting"},
    {"Escape, Q", "end the show (so does closing the window)"},
};

}  // namespace

std::span<const viewer_key_text> viewer_key_texts() { return key_texts; }

std::string viewer_keys_panel() {
    size_t width = 0;
    // The longest entry, "Alt+Enter, F11", has 14 characters, so each description starts after 16:
    // "M" is followed by 15 spaces.
    for (const viewer_key_text& k : key_texts) width = std::max(width, std::strlen(k.keys));
    std::string text = "Keys";
    for (const viewer_key_text& k : key_texts) {
        std::string what = k.what;
        // The panel is narrow: the file name is the terminal's business.
        if (const size_t at = what.find(" as raydemo-shot"); at != std::string::npos) what = what.substr(0, at);
        text += "\n" + std::string(k.keys) + std::string(width + 2 - std::strlen(k.keys), ' ') + what;
    }
    return text;
}

int32_t volume_after(int32_t volume, viewer_action action) {
    int32_t v = volume;
    if (action == viewer_action::volume_up) v += volume_step;
    if (action == viewer_action::volume_down) v -= volume_step;
    return std::clamp(v, 0, volume_full);
}

double volume_gain(int32_t volume) {
    // Clamped first, so the gain stays from 0 to 1: a volume of 50 gives 0.5 cubed, 0.125.
    const double share = std::clamp(volume, 0, volume_full) / static_cast<double>(volume_full);
    return share * share * share;
}

std::string volume_note(int32_t volume, bool muted, bool audible) {
    std::string text = muted ? "Muted (M: sound on)" : "Volume " + std::to_string(volume) + " %";
    if (!audible) text += " (no sound device: --no-sound)";
    return text;
}

double seek_row(double row, viewer_action action, double end_row) {
    constexpr double pattern = 64.0;
    // The start of the last pattern that begins before the end: end_row 1600 gives (25 - 1) * 64 =
    // 1536, and 1601 gives 1600. An end_row of 0 would give -64, which the max lifts to 0.
    const double last = std::max(0.0, (std::ceil(end_row / pattern) - 1.0) * pattern);
    // Seeks count from the start of the playing pattern, not from the row itself: for row 100 that
    // start is 64, so back goes to 0 and forward to 128.
    const double playing = std::floor(std::max(row, 0.0) / pattern) * pattern;
    switch (action) {
    case viewer_action::seek_back: return std::clamp(playing - pattern, 0.0, last);
    case viewer_action::seek_forward: return std::clamp(playing + pattern, 0.0, last);
    case viewer_action::seek_start: return 0.0;
    default: return row;
    }
}

std::string next_screenshot_path(const std::string& dir) {
    std::filesystem::path base = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "raydemo-shot-%04d.png", n);
        std::error_code ec;
        std::filesystem::path path = base / name;
        // symlink_status looks at the link itself, so a dangling link counts as taken. If it were
        // followed, the name would look free, yet the exclusive open would refuse it on each
        // attempt.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path.string();
    }
    return std::string();
}

namespace {

std::string folder_name(const std::string& dir) { return dir.empty() ? std::string("the working directory") : in_quotes(dir); }

// The folder there (made if only it is missing), or why not.
std::string check_folder(const std::string& dir) {
    const std::string where = dir.empty() ? std::string(".") : dir;
    struct stat st{};
    if (stat(where.c_str(), &st) != 0) {
        if (errno != ENOENT) return "cannot use " + folder_name(dir) + ": " + std::strerror(errno);
        if (mkdir(where.c_str(), 0777) != 0)
            return "cannot make the folder " + folder_name(dir) + ": " + std::strerror(errno);
        return "";
    }
    if (!S_ISDIR(st.st_mode)) return folder_name(dir) + " is not a folder";
    return "";
}

}  // namespace

screenshot_result write_screenshot(const std::string& dir, const picture& p) {
    screenshot_result r;
    r.error = check_folder(dir);
    if (!r.error.empty()) return r;
    const std::vector<uint8_t> rgb = picture_rgb8(p, 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = next_screenshot_path(dir);
        if (path.empty()) {
            r.error = "all 9999 screenshot names in " + folder_name(dir) + " are taken";
            return r;
        }
        std::FILE* f = std::fopen(path.c_str(), "wbx");  // exclusive: fails if the name exists
        if (!f) {
            if (errno == EEXIST) continue;
            r.error = "cannot write into " + folder_name(dir) + ": " + std::strerror(errno);
            return r;
        }
        // Cleared so that a failure without a system error is not reported with a reason left over
        // from an earlier call.
        errno = 0;
        bool ok = write_png_rgb(f, p.width, p.height, rgb.data());
        int write_errno = ok ? 0 : errno;
        // Buffered bytes may be written only at the close, so a full disk can show up here first.
        // The reason is saved because the remove below may change errno.
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            write_errno = errno;
        }
        if (!ok) {
            std::remove(path.c_str());
            r.error = "cannot write " + in_quotes(path) + ": " +
                      (write_errno != 0 ? std::strerror(write_errno) : "the PNG could not be made");
            return r;
        }
        r.path = path;
        return r;
    }
    r.error = "cannot find a free screenshot name in " + folder_name(dir);
    return r;
}
