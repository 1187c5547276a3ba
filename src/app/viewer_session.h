#pragma once
// The viewer's side of a show in a window: what its keys do to the window,
// the music and the show's place, and the notes (on the screen) and lines
// (on stderr) that say so. Start-up makes one for a live show and hands it to
// the frame loop, which passes it every message and asks it whether the show
// is paused and where a seek goes.
#include <cstdint>
#include <string>

#include "app/viewer_controls.h"
#include "app/video/surface.h"
#include "platform/display.h"

class show_clock;
class sound_system;
class videowin;

class viewer_session {
public:
    struct setup {
        videowin* video = nullptr;
        show_clock* clock = nullptr;      // seeks and pauses go to it
        sound_system* sound = nullptr;    // the volume goes to it; null: no volume
        uint32_t music = 0;               // the sound's music handle
        std::string shot_dir;             // F12's folder; empty: the working directory
        int32_t volume = volume_full;     // the volume at start (the viewer's state file)
        double end_row = 1600.0;          // where the show ends: seeks stay before its last pattern
    };
    explicit viewer_session(const setup& s);

    // Start-up, before the first frame (--start): the music and, at the
    // first frame, the show go on from `row`.
    void start_at(double row);

    // Frame loop, for every message after the window's own handling, with
    // the picture shown and the number and row of its frame.
    void key(const window_message& msg, const surface& screen, int64_t frame, double row);

    // Frame loop, when --loop starts the show again from its beginning.
    void restarted();

    bool paused() const { return paused_; }
    // Frame loop: whether a seek waits (the music is already there), and,
    // once, the row it went to; the loop then brings the show there.
    bool seek_pending() const { return seek_pending_; }
    bool take_seek(double* row);

    // Shutdown: the volume to remember (the mute is not remembered).
    int32_t volume() const { return volume_; }

private:
    void note(const std::string& text);
    void apply_volume();
    void seek(viewer_action action, double row);

    setup s_;
    bool paused_ = false;
    bool keys_shown_ = false;
    bool muted_ = false;
    int32_t volume_;
    bool seek_pending_ = false;
    double seek_row_ = 0.0;
};
