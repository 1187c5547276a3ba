#pragma once
// Which sample the listener hears now. The audio callback stamps every request
// with the counter; at that moment the device still holds `held_samples` of
// what it was handed, so the sample being heard is handed - held. Between
// callbacks the estimate runs on with the counter at the sample rate.
//
// Callbacks come late, never early, relative to the device's need, so each one
// yields a start time (the counter value at which sample 0 was heard) that is
// the true one plus that callback's delay; the earliest of the recent start
// times is the best one. The estimate never goes backwards and never passes
// what has been handed over.
#include <cstdint>

struct audible_clock {
    static constexpr int window = 32;  // recent callbacks whose start times count

    double sample_rate = 44100.0;
    int64_t counter_frequency = 1;
    int64_t held_samples = 0;
    int64_t handed = 0;               // samples handed to the device so far
    int64_t starts[window] = {};      // counter value at which sample 0 was heard
    int32_t start_count = 0;
    int32_t next_start = 0;
    int64_t last_estimate = 0;
    bool paused = false;
    int64_t paused_at = 0;            // counter value when the pause began
};

// Sound start-up, before the first callback.
void audible_clock_reset(audible_clock& c, double sample_rate, int64_t counter_frequency, int64_t held_samples);

// Audio callback, as it is asked for `request` more samples at counter value `now`.
void audible_clock_callback(audible_clock& c, int64_t now, int64_t request);

// Frame loop (under the audio lock): the sample heard at counter value `now`.
int64_t audible_clock_sample(audible_clock& c, int64_t now);

// Viewer pause, at counter value `now`: the estimate stays where it is now
// until audible_clock_resume, which moves the start times on by the length of
// the pause, so that the estimate goes on from the same sample without a jump.
void audible_clock_pause(audible_clock& c, int64_t now);
void audible_clock_resume(audible_clock& c, int64_t now);
