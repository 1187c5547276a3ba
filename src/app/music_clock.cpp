/*
 * Turns the place in the show into a row number for the frame loop. The live clock decodes the
 * sound system's position on each call and never ends the show itself; the virtual one works each
 * row out from a frame count.
 */
#include "app/music_clock.h"

#include <algorithm>
#include <cstdio>

#include "platform/sound.h"

const int32_t order_table[28] = {
    0,    64,   128,  192,  256,  320,  384,  448,  512,  576,  640,  704,  768,  832,
    896,  960,  1024, 1088, 1152, 1216, 1280, 1344, 1408, 1472, 1536, 1600, 1664, 1728};

// Position 0x01800003 is order 3 and 384 / 256 = 1.5 rows, so the result is 192 + 1.5 = 193.5.
float row_time_from_position(uint32_t position) {
    constexpr uint32_t orders = sizeof order_table / sizeof order_table[0];
    uint32_t order = position & 0xFFFFu;
    if (order >= orders) order = orders - 1;
    return static_cast<float>(static_cast<double>(order_table[order]) +
                              static_cast<double>(position >> 16) * 0.00390625);
}

bool music_clock::next_row_time(float* t) {
    *t = row_time_from_position(sound_.channel_get_position(handle_));
    return true;
}

void music_clock::restart() { sound_.music_play(handle_); }

void music_clock::set_paused(bool paused) { sound_.music_pause(handle_, paused); }

double music_clock::seek(double row) {
    constexpr int32_t orders = sizeof order_table / sizeof order_table[0];
    // The top is row 1791, the table's last. Row 130.7 becomes 130: order 2, row 2 within it.
    const int32_t whole = static_cast<int32_t>(std::clamp(row, 0.0, 64.0 * orders - 1.0));
    const int32_t order = whole / 64;
    sound_.music_seek(handle_, order, whole - order_table[order]);
    return whole;
}

bool virtual_row_clock::next_row_time(float* t) {
    if (!error_.empty()) return false;
    float next = row_of(frame_);
    if (static_cast<double>(next) > last_) return false;
    // Frame 0 has nothing to be compared with, also after a restart, when previous_ still holds
    // the old run's row. Floats near 1024 lie about 0.00012 apart, so a step of 0.00005 would
    // repeat a row there.
    if (frame_ > 0 && !(next > previous_)) {
        char text[96];
        std::snprintf(text, sizeof text, "the frame clock does not advance at row %.9g (frame %lld)",
                      static_cast<double>(next), static_cast<long long>(frame_));
        error_ = text;
        return false;
    }
    ++frame_;
    previous_ = next;
    *t = next;
    return true;
}
