/*
 * Turns each audio callback into a start time kept in a ring, then extrapolates from the smallest
 * one at the sample rate, with pause and resume working on the same state.
 */
#include "platform/audible_clock.h"

#include <algorithm>

void audible_clock_reset(audible_clock& c, double sample_rate, int64_t counter_frequency, int64_t held_samples) {
    c = audible_clock{};
    c.sample_rate = sample_rate;
    c.counter_frequency = counter_frequency > 0 ? counter_frequency : 1;
    c.held_samples = held_samples;
}

void audible_clock_callback(audible_clock& c, int64_t now, int64_t request) {
    double heard = static_cast<double>(c.handed - c.held_samples);  // negative: still in the device's lead-in
    double ticks_since_start = heard / c.sample_rate * static_cast<double>(c.counter_frequency);
    // At 44100 samples and 1000 ticks a second, 4410 handed and 2205 held give 50 ticks, so the
    // start is now - 50.
    c.starts[c.next_start] = now - static_cast<int64_t>(ticks_since_start);
    c.next_start = (c.next_start + 1) % audible_clock::window;
    c.start_count = std::min(c.start_count + 1, audible_clock::window);
    c.handed += request;
}

int64_t audible_clock_sample(audible_clock& c, int64_t now) {
    if (c.paused || c.start_count == 0) return c.last_estimate;
    int64_t start = c.starts[0];
    for (int32_t i = 1; i < c.start_count; ++i) start = std::min(start, c.starts[i]);
    double seconds = static_cast<double>(now - start) / static_cast<double>(c.counter_frequency);
    int64_t estimate = static_cast<int64_t>(seconds * c.sample_rate);
    estimate = std::min(estimate, c.handed);
    // Applied last; since last_estimate starts at 0, a negative lead-in estimate becomes 0.
    estimate = std::max(estimate, c.last_estimate);
    c.last_estimate = estimate;
    return estimate;
}

void audible_clock_pause(audible_clock& c, int64_t now) {
    if (c.paused) return;
    // Must precede setting paused, because a paused query returns last_estimate without refreshing
    // it.
    audible_clock_sample(c, now);
    c.paused = true;
    c.paused_at = now;
}

void audible_clock_resume(audible_clock& c, int64_t now) {
    if (!c.paused) return;
    int64_t pause = now - c.paused_at;
    for (int32_t i = 0; i < c.start_count; ++i) c.starts[i] += pause;
    c.paused = false;
}
