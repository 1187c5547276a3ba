#pragma once
// The music module decoded one tick at a time: 16-bit stereo samples and the
// position of every tick. After the module's end (or without a module) it goes
// on with silent ticks at the last tempo (speed 6, 125 BPM without a module),
// counting rows on as if every pattern had 64, so that the show's clock never
// stops or goes back. Live playback and frame-exact capture both draw on it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/tick_log.h"

class module_decoder {
public:
    module_decoder();
    ~module_decoder();
    module_decoder(const module_decoder&) = delete;
    module_decoder& operator=(const module_decoder&) = delete;

    // Sound start-up. False (with the reason in error()) if the file is not a
    // regular file (never blocking on a FIFO), is larger than 64 MiB, or
    // cannot be read as a module; the decoder then plays silence at the
    // default tempo.
    bool load(const char* path);
    const std::string& error() const { return error_; }
    bool loaded() const { return loaded_; }

    // Playback start: rewinds to the first tick at the given sample rate.
    void start(int32_t sample_rate);

    // The next tick: its interleaved stereo samples (t->samples frames) and its
    // position; first_sample counts on from the previous tick. Where libxmp
    // fails on a damaged module while playing it, the module ends there (the
    // silence goes on) and failed() says so.
    const int16_t* next_tick(tick_entry* t);
    bool failed() const { return failed_; }

    // A seek (viewer keys, --start): the next tick is the first of `row` in
    // order position `order`, its first_sample 0 again. The module jumps to
    // the order and plays through to the row unheard, so that the row sounds
    // as it does in the whole module up to the effects of earlier patterns;
    // past the module's end (or after libxmp failed on it) the ticks are
    // silent, counting on from there.
    void seek(int32_t order, int32_t row);

private:
    void advance_silent(tick_entry* t);
    bool play_frame();  // the module's next tick into frame_; false at its end

    // A tick as libxmp played it.
    struct played_tick {
        const int16_t* samples = nullptr;
        int32_t frames = 0, order = 0, row = 0, tick = 0, speed = 1, bpm = 125;
    };

    void* context_ = nullptr;  // libxmp's
    bool loaded_ = false;
    bool playing_module_ = false;
    std::string error_;
    int32_t rate_ = 44100;
    int64_t next_sample_ = 0;
    tick_entry last_ = {0, 0, 0, 0, 0, 6};
    int32_t bpm_ = 125;
    bool started_silence_ = false;
    bool failed_ = false;
    played_tick frame_;
    bool held_frame_ = false;  // frame_ is the next tick (a seek played it to find its row)
    std::vector<int16_t> silence_;
};
