/*
 * Keeps the newest decoded ticks in a ring and turns a sample index into a packed module position.
 * Appending overwrites the oldest entry once the ring is full, and a lookup walks back from the
 * newest, so recent samples are found fastest.
 */
#include "platform/tick_log.h"

void tick_log_append(tick_log& log, const tick_entry& t) {
    log.entries[log.count % tick_log::capacity] = t;
    ++log.count;
}

uint32_t tick_log_position(const tick_log& log, int64_t sample, int32_t scale) {
    if (log.count == 0) return 0;
    int32_t oldest = log.count > tick_log::capacity ? log.count - tick_log::capacity : 0;
    int32_t i = log.count - 1;
    while (i > oldest && log.entries[i % tick_log::capacity].first_sample > sample) --i;
    const tick_entry& t = log.entries[i % tick_log::capacity];
    int64_t length = t.samples > 0 ? t.samples : 1;
    int64_t offset = sample - t.first_sample;
    if (offset < 0) offset = 0;
    if (offset >= length) offset = length - 1;
    int64_t speed = t.speed > 0 ? t.speed : 1;
    int64_t tick = t.tick < speed ? t.tick : speed - 1;
    // With scale 256, row 3, tick 2 of 6, and offset 441 of 882, this gives 256 * 2205 / 5292 =
    // 106, so the high half becomes 874.
    int64_t fraction = scale * (tick * length + offset) / (speed * length);
    uint32_t high = static_cast<uint32_t>(t.row * static_cast<int64_t>(scale) + fraction) & 0xFFFFu;
    return (static_cast<uint32_t>(t.order) & 0xFFFFu) | (high << 16);
}

bool music_position_after(uint32_t a, uint32_t b) {
    uint32_t order_a = a & 0xFFFFu, order_b = b & 0xFFFFu;
    if (order_a != order_b) return order_a > order_b;
    return (a >> 16) > (b >> 16);
}
