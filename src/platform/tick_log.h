#pragma once
// The music as decoded, tick by tick: where each tick starts in the sample
// stream and where in the module it is. Turns a sample index into the
// module position the listener hears.
#include <cstdint>

struct tick_entry {
    int64_t first_sample;  // index of the tick's first sample in the stream
    int32_t samples;       // length of the tick
    int32_t order;         // order position
    int32_t row;           // row in the pattern
    int32_t tick;          // tick in the row, 0 .. speed - 1
    int32_t speed;         // ticks per row
};

struct tick_log {
    static constexpr int capacity = 4096;  // about 80 s at 125 BPM; far more than any device holds
    tick_entry entries[capacity];
    int32_t count = 0;  // entries ever appended
};

// Decoder, after each tick.
void tick_log_append(tick_log& log, const tick_entry& t);

// Module position at a sample: low 16 bits the order, high 16 bits
// row * scale + floor(scale * (tick + part of the tick) / speed). Before the
// first tick the position of the first tick; past the last the end of the last.
uint32_t tick_log_position(const tick_log& log, int64_t sample, int32_t scale);

// True when position a lies after position b in the module (order, then row and fraction).
bool music_position_after(uint32_t a, uint32_t b);
