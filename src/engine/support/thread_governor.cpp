#include "engine/support/thread_governor.h"

#include <algorithm>

namespace {

constexpr int first_wait = 16;   // frames before the first try
constexpr int longest_wait = 256;
constexpr int try_frames = 8;    // frames of a try: the counts in turn
constexpr double better = 0.95;  // a try must be this much faster to be kept

}  // namespace

int thread_governor::step(int n, int most, int direction) {
    // A ladder of about 1.4 times from one count to the next.
    if (direction < 0) return std::max(1, std::min(n - 1, n * 5 / 7));
    return std::min(most, std::max(n + 1, n * 7 / 5));
}

int thread_governor::threads(int most) {
    if (most != most_) {
        most_ = most;
        current_ = most;
        probe_ = 0;
        settled_ = 0;
        wait_ = first_wait;
        direction_ = -1;
    }
    if (probe_ == 0 && settled_ >= wait_) {
        int next = step(current_, most_, direction_);
        if (next == current_) {
            direction_ = -direction_;
            next = step(current_, most_, direction_);
        }
        if (next != current_) {
            probe_ = next;
            tried_ = 0;
            current_time_ = probe_time_ = 0.0;
            current_frames_ = probe_frames_ = 0;
        } else {
            settled_ = 0;  // a pool of one: nothing to try
        }
    }
    if (probe_ == 0) return current_;
    return tried_ % 2 ? probe_ : current_;
}

void thread_governor::record(int used, double seconds) {
    if (probe_ == 0) {
        ++settled_;
        return;
    }
    if (used == probe_) {
        probe_time_ += seconds;
        ++probe_frames_;
    } else {
        current_time_ += seconds;
        ++current_frames_;
    }
    if (++tried_ < try_frames) return;
    // Frames side by side show about the same; the sums compare the counts.
    if (probe_frames_ > 0 && current_frames_ > 0 &&
        probe_time_ / probe_frames_ < better * (current_time_ / current_frames_)) {
        current_ = probe_;
        wait_ = first_wait;  // the way that helped: try further soon
    } else {
        direction_ = -direction_;
        wait_ = std::min(longest_wait, wait_ * 2);
    }
    probe_ = 0;
    settled_ = 0;
}
