// The music module as the decoder loads and plays it through libxmp: load,
// start, then a few hundred ticks, each turned into the position the clock
// reads. The stream must never go back, a tick must have a sane length, and
// the position must stay inside what the clock can map.
#include <cstdint>

#include "app/music_clock.h"
#include "fuzz_input.h"
#include "platform/module_decoder.h"
#include "platform/tick_log.h"

namespace {
constexpr int ticks_per_input = 400;  // about 8 s of music at 125 BPM
int64_t sample_sum = 0;               // keeps the reads of every tick's first and last sample
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_file file;
    static tick_log log;
    module_decoder decoder;
    if (!decoder.load(file.hold(data, size).c_str())) return 0;
    decoder.start(44100);
    log.count = 0;
    int64_t next_first = 0;
    uint32_t last_position = 0;
    for (int i = 0; i < ticks_per_input; ++i) {
        tick_entry t;
        const int16_t* samples = decoder.next_tick(&t);
        if (t.first_sample != next_first || t.samples <= 0 || t.samples > 44100) __builtin_trap();
        sample_sum += samples[0] + samples[2 * t.samples - 1];  // the whole tick is there to read
        next_first += t.samples;
        tick_log_append(log, t);
        uint32_t position = tick_log_position(log, t.first_sample + t.samples / 2, 256);
        if (music_position_after(position, last_position)) last_position = position;
        float row = row_time_from_position(last_position);
        if (!(row >= 0.0f && row < 65536.0f)) __builtin_trap();
    }
    return 0;
}
