/*
 * Decodes the music in batches of float samples and keeps a record of each tick, so that a sample
 * index can be mapped back to a module position. load comes first, since it starts the decoder and
 * clears the earlier stream. Each decode replaces the last batch while the tick list grows, and
 * position searches that list.
 */
#include "web/web_music.h"

#include <algorithm>
#include <memory>

#include "app/music_clock.h"

bool web_music::load(const char* path, int32_t sample_rate) {
    const bool ok = decoder_.load(path);
    decoder_.start(sample_rate);
    ticks_.clear();
    samples16_.clear();
    next_sample_ = 0;
    done_ = false;
    return ok;
}

bool web_music::decode(int32_t frames, float last_row, int64_t max_frames) {
    left_.clear();
    right_.clear();
    // Ticks are taken whole, so a batch can exceed frames. The tick that sets done_ is still
    // delivered; the next call returns false.
    while (!done_ && static_cast<int32_t>(left_.size()) < frames) {
        tick_entry t;
        const int16_t* s = decoder_.next_tick(&t);
        ticks_.push_back(t);
        for (int32_t i = 0; i < t.samples; ++i) {
            left_.push_back(float(s[2 * i]) / 32768.0f);
            right_.push_back(float(s[2 * i + 1]) / 32768.0f);
        }
        if (keep_samples16_) samples16_.insert(samples16_.end(), s, s + 2 * t.samples);
        next_sample_ = t.first_sample + t.samples;
        // Order low, row in 1/256 steps high: order 3, row 10 packs to 0x0A000003.
        const uint32_t position = (uint32_t(t.order) & 0xFFFFu) | (uint32_t(t.row * 256) << 16);
        done_ = row_time_from_position(position) > last_row || next_sample_ >= max_frames;
    }
    return !left_.empty();
}

uint32_t web_music::position(int64_t sample, int32_t scale) const {
    if (ticks_.empty()) return 0;
    // The last tick that starts at or before the sample (the first before it
    // starts), looked up in the native tick log's mapping as its only entry.
    auto it = std::upper_bound(ticks_.begin(), ticks_.end(), sample,
                               [](int64_t s, const tick_entry& t) { return s < t.first_sample; });
    if (it != ticks_.begin()) --it;
    // Shared by every call and overwritten each time, so calls must not overlap.
    static const auto one = std::make_unique<tick_log>();
    one->entries[0] = *it;
    one->count = 1;
    return tick_log_position(*one, sample, scale);
}
