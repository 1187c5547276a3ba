// The music without a device: decoded on the frame loop's thread as far as the
// counter says the listener would have heard by now, and the clock without
// anything at all for offline rendering.
#include <SDL.h>

#include "platform/module_decoder.h"
#include "platform/sound.h"
#include "platform/tick_log.h"

namespace {

// Keeps time by the performance counter: start_ marks when sample 0 was heard, and each position
// query decodes ticks up to the present. There is one decoder, so the handles passed in are
// ignored.
class paced final : public sound_system {
public:
    bool init(int32_t sample_rate) override {
        rate_ = sample_rate;
        return true;
    }
    uint32_t music_load(const char* path) override { return decoder_.load(path) ? 1 : 0; }
    const char* load_error() const override { return decoder_.error().c_str(); }
    void start() override {}
    void music_set_position_scaler(uint32_t, int32_t scale) override { scale_ = scale > 0 ? scale : 1; }
    void music_play(uint32_t) override {
        decoder_.start(rate_);
        log_.count = 0;
        decoded_ = 0;
        last_position_ = 0;
        // Read after the decoder has started, so that its set-up time does not count as heard.
        start_ = SDL_GetPerformanceCounter();
        playing_ = true;
        paused_ = false;
    }
    uint32_t channel_get_position(uint32_t) override {
        if (!playing_ || paused_) return last_position_;
        Uint64 elapsed = SDL_GetPerformanceCounter() - start_;
        int64_t heard = static_cast<int64_t>(static_cast<double>(elapsed) /
                                             static_cast<double>(SDL_GetPerformanceFrequency()) * rate_);
        // decoded_ is the first sample not yet decoded, so the loop ends once the tick containing
        // `heard` is logged. With ticks of 882 samples and heard at 22050, it stops at 22932.
        while (decoded_ <= heard) {
            tick_entry t;
            decoder_.next_tick(&t);
            // An empty tick would never advance decoded_, and the loop would not end.
            if (t.samples <= 0) break;
            tick_log_append(log_, t);
            decoded_ = t.first_sample + t.samples;
        }
        uint32_t now = tick_log_position(log_, heard, scale_);
        if (music_position_after(now, last_position_)) last_position_ = now;
        return last_position_;
    }
    void music_seek(uint32_t, int32_t order, int32_t row) override {
        decoder_.seek(order, row);
        log_.count = 0;
        decoded_ = 0;
        // Order in the low half, scaled row in the high: order 3, row 16 at scale 256 gives
        // 0x10000003. A paused query returns this value as it is.
        last_position_ = (static_cast<uint32_t>(order) & 0xFFFFu) |
                         ((static_cast<uint32_t>(row * static_cast<int64_t>(scale_)) & 0xFFFFu) << 16);
        start_ = SDL_GetPerformanceCounter();
        paused_at_ = start_;  // a pause goes on from the new place
        playing_ = true;
    }
    void free() override { playing_ = false; }
    void music_pause(uint32_t handle, bool paused) override {
        if (paused == paused_) return;
        if (paused) {
            // Must come before paused_ is set, since a paused query only returns the stored
            // position.
            channel_get_position(handle);
            paused_at_ = SDL_GetPerformanceCounter();
        } else {
            // Paused at 5 s and resumed at 8 s, start_ moves 3 s later and playback continues from
            // 5 s.
            start_ += SDL_GetPerformanceCounter() - paused_at_;  // the pause does not count as heard
        }
        paused_ = paused;
    }

private:
    bool paused_ = false;
    Uint64 paused_at_ = 0;
    int32_t rate_ = 44100;
    int32_t scale_ = 1;
    bool playing_ = false;
    Uint64 start_ = 0;
    int64_t decoded_ = 0;
    uint32_t last_position_ = 0;
    module_decoder decoder_;
    tick_log log_;
};

// Pause, seek and volume fall to the empty defaults of sound_system, so they leave the position
// alone too.
class silent final : public sound_system {
public:
    bool init(int32_t) override { return true; }
    uint32_t music_load(const char*) override { return 1; }
    const char* load_error() const override { return ""; }
    void start() override {}
    void music_set_position_scaler(uint32_t, int32_t) override {}
    void music_play(uint32_t) override {}
    uint32_t channel_get_position(uint32_t) override { return 0; }
    void free() override {}
};

}  // namespace

// Built on the first call; later calls share the same object and its playback state.
sound_system& paced_sound() {
    static paced s;
    return s;
}

sound_system& silent_sound() {
    static silent s;
    return s;
}
