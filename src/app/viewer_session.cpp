/*
 * Carries out what a key asks for and reports it in the window and on stderr. A key message
 * becomes an action, which changes the session's own flags and volume and is then passed on to the
 * window, the clock or the sound. A seek takes two steps: the clock moves at once and the row it
 * reached is stored, then the frame loop collects that row through take_seek and moves the
 * picture. Until it does, further seeks count from the stored row.
 */
#include "app/viewer_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/music_clock.h"
#include "app/video/videowin.h"
#include "engine/support/in_quotes.h"
#include "platform/sound.h"

namespace {

constexpr int32_t note_ms = 2500;

std::string row_text(double row) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", row);
    return text;
}

}  // namespace

viewer_session::viewer_session(const setup& s) : s_(s), volume_(std::clamp(s.volume, 0, volume_full)) {
    // At 100 the gain is 1, so the sound gets no call and the music keeps its own level.
    if (volume_ != volume_full) apply_volume();
}

void viewer_session::note(const std::string& text) { s_.video->note(text.c_str(), note_ms); }

void viewer_session::apply_volume() {
    // Muting sends a gain of 0 but leaves volume_ alone, so sound on returns to the earlier level
    // and volume() still gives the one to remember.
    if (s_.sound) s_.sound->music_set_volume(s_.music, muted_ ? 0.0 : volume_gain(volume_));
}

void viewer_session::start_at(double row) {
    const double reached = s_.clock->seek(row);
    // A negative row means that the clock did not seek; no seek is left waiting, so the show does
    // not move without the music.
    if (reached < 0.0) return;
    seek_pending_ = true;
    seek_row_ = reached;
}

bool viewer_session::take_seek(double* row) {
    // Clearing the flag below hands each seek out once; with none waiting, *row is not touched.
    if (!seek_pending_) return false;
    seek_pending_ = false;
    *row = seek_row_;
    return true;
}

void viewer_session::restarted() {
    std::fprintf(stderr, "raydemo: the show starts again (--loop)\n");
    note("Again from the start (--loop)");
}

void viewer_session::seek(viewer_action action, double row) {
    // A seek that waits has not reached the screen yet: the next goes on from it.
    const double from = seek_pending_ ? seek_row_ : row;
    const double to = seek_row(from, action, s_.end_row);
    const std::string of = " of " + row_text(s_.end_row);
    // In the last pattern a step forward is clamped to that pattern's own start and would jump
    // back. With end_row 1600 and row 1550 both sides are 1536, so only the note appears; from row
    // 1500 the target 1536 lies past 1472 and the seek goes on.
    if (action == viewer_action::seek_forward && to <= std::floor(from / 64.0) * 64.0) {
        note("Row " + row_text(from) + of + ": the last pattern (Home: the start)");
        return;
    }
    const double reached = s_.clock->seek(to);
    if (reached < 0.0) return;
    seek_pending_ = true;
    seek_row_ = reached;
    std::fprintf(stderr, "raydemo: row %s\n", row_text(reached).c_str());
    note("Row " + row_text(reached) + of + (paused_ ? " (paused)" : ""));
}

void viewer_session::key(const window_message& msg, const surface& screen, int64_t frame, double row) {
    const viewer_action action = viewer_action_for(msg);
    videowin& video = *s_.video;
    switch (action) {
    case viewer_action::toggle_fullscreen:
        if (!video.toggle_fullscreen()) {
            std::fprintf(stderr, "raydemo: cannot switch full screen\n");
            note("Cannot switch full screen");
        } else {
            note(video.shown_fullscreen() ? "Full screen: F11 or Alt+Enter for a window"
                                          : "Window: F11 or Alt+Enter for full screen");
        }
        break;
    case viewer_action::toggle_pause:
        paused_ = !paused_;
        s_.clock->set_paused(paused_);
        video.show_paused(paused_);
        if (paused_) {
            std::fprintf(stderr, "raydemo: paused at row %.2f (Space resumes)\n", row);
            video.status("Paused: Space resumes");
        } else {
            std::fprintf(stderr, "raydemo: resumed\n");
            video.status("");
            video.note("", 0);
        }
        break;
    case viewer_action::screenshot: {
        const screenshot_result shot = write_screenshot(s_.shot_dir, {screen.width, screen.height, screen.pixels16});
        if (shot.path.empty()) {
            std::fprintf(stderr, "raydemo: no screenshot: %s\n", shot.error.c_str());
            note("No screenshot: " + shot.error);
        } else {
            std::fprintf(stderr, "raydemo: screenshot %s (frame %lld, row %.2f)\n", in_quotes(shot.path).c_str(),
                         static_cast<long long>(frame), row);
            note("Saved " + shot.path.substr(shot.path.find_last_of('/') + 1));
        }
        break;
    }
    case viewer_action::toggle_keys:
        keys_shown_ = !keys_shown_;
        // The panel's text is a temporary that lives until this call returns, so keys_panel must
        // not keep the pointer.
        video.keys_panel(keys_shown_ ? viewer_keys_panel().c_str() : "");
        break;
    case viewer_action::toggle_mute:
    case viewer_action::volume_up:
    case viewer_action::volume_down:
        if (action == viewer_action::toggle_mute) {
            muted_ = !muted_;
        } else {
            muted_ = false;  // a change of volume is heard
            // The step counts from the level before the mute: muted at 70, + goes straight to 80.
            volume_ = volume_after(volume_, action);
        }
        apply_volume();
        if (muted_)
            std::fprintf(stderr, "raydemo: muted (M: sound on)\n");
        else
            std::fprintf(stderr, "raydemo: volume %d %%\n", static_cast<int>(volume_));
        note(volume_note(volume_, muted_, s_.sound && s_.sound->audible()));
        break;
    case viewer_action::seek_back:
    case viewer_action::seek_forward:
    case viewer_action::seek_start:
        seek(action, row);
        break;
    case viewer_action::unknown:
        if (!keys_shown_) note("F1: keys");
        break;
    case viewer_action::none:
        break;
    }
}
