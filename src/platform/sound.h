#pragma once
// The sound layer as start-up and the frame loop use it: output device, the
// music module, and the module position the listener hears now.
#include <cstdint>

class sound_system {
public:
    virtual ~sound_system() = default;

    // Start-up: opens the default output at the given rate; false if there is
    // none, with what the system said in init_error() (may be empty).
    virtual bool init(int32_t sample_rate) = 0;
    virtual const char* init_error() const { return ""; }

    // Loads the module by file name; 0 if it cannot be loaded (the reason is in
    // load_error()). Playing handle 0 plays silence at speed 6, 125 BPM.
    virtual uint32_t music_load(const char* path) = 0;
    virtual const char* load_error() const = 0;

    // Starts the output (silence until music_play).
    virtual void start() = 0;

    // The position's high 16 bits count rows in units of 1/scale row (1 by default).
    virtual void music_set_position_scaler(uint32_t handle, int32_t scale) = 0;

    // Playback from the start of the module.
    virtual void music_play(uint32_t handle) = 0;

    // Frame loop, once per frame: the position heard now, low 16 bits the order,
    // high 16 bits row * scale + fraction. Non-decreasing. Safe against the
    // audio thread.
    virtual uint32_t channel_get_position(uint32_t handle) = 0;

    // Shutdown: stops all output and releases the device and the module.
    virtual void free() = 0;

    // Viewer pause: the output stops and the position stays where it is; on
    // resume both go on from there. A sound without output ignores it.
    virtual void music_pause(uint32_t, bool) {}

    // Viewer keys and --start: the music goes on from the start of `row` in
    // order position `order` (past the module's end, silent ticks counting
    // on from there); a pause stays. The position read next is that row's;
    // from there it is non-decreasing again. A sound that keeps no position
    // ignores it.
    virtual void music_seek(uint32_t, int32_t, int32_t) {}

    // Viewer volume: the output's samples times `gain` (0 silent, 1 as
    // decoded), from the next samples handed to the device on.
    virtual void music_set_volume(uint32_t, double) {}

    // Whether anyone hears the music: a device plays it.
    virtual bool audible() const { return false; }
};

// SDL audio on the default device; decoding happens on the audio thread.
sound_system& device_sound();

// No device: the module is decoded at real-time pace on the counter, with the
// same clock (--no-sound).
sound_system& paced_sound();

// Nothing at all, for offline rendering on a virtual clock: every call
// succeeds and the position stays 0.
sound_system& silent_sound();
