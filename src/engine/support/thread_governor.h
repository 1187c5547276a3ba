#pragma once
// How many of a pool's threads a frame split among them should use. On a
// quiet host all of them; on one busy with other work, more threads than the
// host gives time to make a frame wait for whichever of them it has set
// aside, and fewer render faster. The governor finds out by trying: now and
// then it renders a few frames with the next count down (or up) in turn with
// the current one, and keeps the faster. The pictures are the same whatever
// the count, so only the time can change.
#include <cstdint>

class thread_governor {
public:
    // Before a frame: the threads to use, 1..most.
    int threads(int most);
    // After it: the seconds that frame took on `used` threads.
    void record(int used, double seconds);
    // The count it has settled on (most before the first frame).
    int current(int most) const { return current_ > 0 && current_ <= most ? current_ : most; }

private:
    static int step(int n, int most, int direction);  // the next count on the ladder
    int most_ = 0;
    int current_ = 0;
    int probe_ = 0;         // the count being tried, 0 when settled
    int direction_ = -1;    // where the next try goes: -1 down, +1 up
    int settled_ = 0;       // frames since the last try
    int wait_ = 0;          // frames to settle before the next try
    int tried_ = 0;         // frames of the current try
    double current_time_ = 0.0, probe_time_ = 0.0;
    int current_frames_ = 0, probe_frames_ = 0;
};
