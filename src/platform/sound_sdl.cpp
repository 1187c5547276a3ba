// The music on SDL audio: the callback decodes tick by tick into the device and
// logs every tick; the frame loop maps the audible sample to a position under
// the audio lock.
#include <SDL.h>
#include <dlfcn.h>

#include <string>

#include <cstring>

#include "platform/audible_clock.h"
#include "platform/module_decoder.h"
#include "platform/sound.h"
#include "platform/tick_log.h"

namespace {

// ALSA's own error lines ("ALSA lib confmisc.c:...") for every device it
// tries: the program says in one line what failed and what to do instead.
void silent_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
    // The library SDL loads itself, if it is there; its handler is process-wide.
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
    if (!alsa) alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    using handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set_handler = reinterpret_cast<int (*)(handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(&silent_alsa_error);
}

constexpr int device_buffer = 1024;  // sample frames per callback

class sdl_sound final : public sound_system {
public:
    bool init(int32_t sample_rate) override {
        quiet_alsa();
        init_error_.clear();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            init_error_ = SDL_GetError();
            return false;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = sample_rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = device_buffer;
        want.callback = &sdl_sound::callback;
        want.userdata = this;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to what the device takes
        if (device_ == 0) {
            init_error_ = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        rate_ = sample_rate;
        // When the device asks for more it still holds about one buffer; the
        // dummy driver plays each buffer as it takes it.
        const char* driver = SDL_GetCurrentAudioDriver();
        held_ = driver && std::strcmp(driver, "dummy") == 0 ? 0 : have.samples;
        return true;
    }

    const char* init_error() const override { return init_error_.c_str(); }

    uint32_t music_load(const char* path) override {
        SDL_LockAudioDevice(device_);
        bool ok = decoder_.load(path);
        SDL_UnlockAudioDevice(device_);
        return ok ? 1 : 0;
    }
    const char* load_error() const override { return decoder_.error().c_str(); }

    void start() override { SDL_PauseAudioDevice(device_, 0); }

    void music_set_position_scaler(uint32_t, int32_t scale) override {
        SDL_LockAudioDevice(device_);
        scale_ = scale > 0 ? scale : 1;
        SDL_UnlockAudioDevice(device_);
    }

    void music_play(uint32_t) override {
        SDL_LockAudioDevice(device_);
        decoder_.start(rate_);
        log_.count = 0;
        pending_ = nullptr;
        pending_frames_ = 0;
        audible_clock_reset(clock_, rate_, static_cast<int64_t>(SDL_GetPerformanceFrequency()), held_);
        last_position_ = 0;
        playing_ = true;
        SDL_UnlockAudioDevice(device_);
    }

    uint32_t channel_get_position(uint32_t) override {
        SDL_LockAudioDevice(device_);
        uint32_t position = last_position_;
        if (playing_) {
            int64_t heard = audible_clock_sample(clock_, static_cast<int64_t>(SDL_GetPerformanceCounter()));
            uint32_t now = tick_log_position(log_, heard, scale_);
            if (music_position_after(now, position)) position = now;
            last_position_ = position;
        }
        SDL_UnlockAudioDevice(device_);
        return position;
    }

    void music_pause(uint32_t handle, bool paused) override {
        if (paused == paused_ || device_ == 0) return;
        if (paused) {
            channel_get_position(handle);  // the position heard as the pause begins
            SDL_LockAudioDevice(device_);
            audible_clock_pause(clock_, static_cast<int64_t>(SDL_GetPerformanceCounter()));
            SDL_UnlockAudioDevice(device_);
            SDL_PauseAudioDevice(device_, 1);
        } else {
            SDL_LockAudioDevice(device_);
            audible_clock_resume(clock_, static_cast<int64_t>(SDL_GetPerformanceCounter()));
            SDL_UnlockAudioDevice(device_);
            SDL_PauseAudioDevice(device_, 0);
        }
        paused_ = paused;
    }

    void music_seek(uint32_t, int32_t order, int32_t row) override {
        if (device_ == 0) return;
        SDL_LockAudioDevice(device_);
        decoder_.seek(order, row);
        log_.count = 0;
        pending_ = nullptr;
        pending_frames_ = 0;
        const int64_t now = static_cast<int64_t>(SDL_GetPerformanceCounter());
        audible_clock_reset(clock_, rate_, static_cast<int64_t>(SDL_GetPerformanceFrequency()), held_);
        if (paused_) audible_clock_pause(clock_, now);
        // What the device still holds of the old place is not counted: the
        // heard position starts at the new row.
        last_position_ = (static_cast<uint32_t>(order) & 0xFFFFu) |
                         ((static_cast<uint32_t>(row * static_cast<int64_t>(scale_)) & 0xFFFFu) << 16);
        playing_ = true;
        SDL_UnlockAudioDevice(device_);
    }

    void music_set_volume(uint32_t, double gain) override {
        SDL_LockAudioDevice(device_);
        gain_ = gain < 0.0 ? 0.0 : gain > 1.0 ? 1.0 : gain;
        SDL_UnlockAudioDevice(device_);
    }

    bool audible() const override { return device_ != 0; }

    void free() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
        playing_ = false;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    static void callback(void* self, Uint8* stream, int bytes) { static_cast<sdl_sound*>(self)->fill(stream, bytes); }

    // Audio thread, with the device lock held by SDL.
    void fill(Uint8* stream, int bytes) {
        int frames = bytes / 4;
        if (!playing_) {
            std::memset(stream, 0, static_cast<size_t>(bytes));
            return;
        }
        audible_clock_callback(clock_, static_cast<int64_t>(SDL_GetPerformanceCounter()), frames);
        int16_t* out = reinterpret_cast<int16_t*>(stream);
        while (frames > 0) {
            if (pending_frames_ == 0) {
                tick_entry t;
                pending_ = decoder_.next_tick(&t);
                pending_frames_ = t.samples;
                tick_log_append(log_, t);
                if (pending_frames_ <= 0) {
                    std::memset(out, 0, static_cast<size_t>(frames) * 4);
                    return;
                }
            }
            int n = pending_frames_ < frames ? pending_frames_ : frames;
            std::memcpy(out, pending_, static_cast<size_t>(n) * 4);
            if (gain_ != 1.0) {
                const float g = static_cast<float>(gain_);
                for (int i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(static_cast<float>(out[i]) * g);
            }
            out += n * 2;
            pending_ += n * 2;
            pending_frames_ -= n;
            frames -= n;
        }
    }

    std::string init_error_;
    SDL_AudioDeviceID device_ = 0;
    int32_t rate_ = 44100;
    int64_t held_ = 0;
    int32_t scale_ = 1;
    double gain_ = 1.0;
    bool playing_ = false;
    bool paused_ = false;
    module_decoder decoder_;
    tick_log log_;
    audible_clock clock_;
    const int16_t* pending_ = nullptr;
    int32_t pending_frames_ = 0;
    uint32_t last_position_ = 0;
};

}  // namespace

sound_system& device_sound() {
    static sdl_sound s;
    return s;
}
