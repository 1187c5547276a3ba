#pragma once
// The show's clock: row_time from the music position, or a virtual clock that
// steps through rows for offline rendering.
#include <cstdint>
#include <string>

class sound_system;

// First row of each order position of the module: entry i is 64 * i.
extern const int32_t order_table[28];

// Show time in pattern rows from a module position (low 16 bits the order,
// high 16 bits row * 256 + fraction): order_table[order] + (position >> 16) / 256,
// stored as a float. An order past the table counts as the last entry.
float row_time_from_position(uint32_t position);

// Where the frame loop takes each frame's row_time from.
class show_clock {
public:
    virtual ~show_clock() = default;
    // Frame loop, at the start of every frame: the frame's row_time, or false
    // when the show is to stop before this frame.
    virtual bool next_row_time(float* t) = 0;
    // Frame loop, when --loop starts the show again: back to the beginning.
    virtual void restart() {}
    // Frame loop, on the viewer's pause key: the clock stops, or goes on from
    // where it stopped.
    virtual void set_paused(bool) {}
    // Frame loop, on the viewer's seek keys and for --start: the clock goes
    // on from `row` (within the rows the clock can give). The row times
    // handed out are non-decreasing between seeks and restarts; the first
    // one after a seek is the row it went to, or a later one, never one from
    // before the seek. Returns the row it went to, or a negative value if
    // this clock does not seek (then nothing changed).
    virtual double seek(double) { return -1.0; }
};

// The music heard now, read once per frame.
class music_clock final : public show_clock {
public:
    music_clock(sound_system& sound, uint32_t handle) : sound_(sound), handle_(handle) {}
    bool next_row_time(float* t) override;
    void restart() override;          // the music plays again from its start
    void set_paused(bool paused) override;  // music and position stop together
    // The music from the start of the whole row at or before `row` (the
    // position counts whole rows from a pattern's start), 0 to the end of
    // order_table; a pause stays.
    double seek(double row) override;

private:
    sound_system& sound_;
    uint32_t handle_;
};

// Frame n has row_time first + n * step (rounded to a float); stops when that
// would exceed last. A frame clock that does not advance is an error: it also
// stops when a frame's row_time is not above the one before, with the reason
// in error() (start-up reports it and fails the run).
class virtual_row_clock final : public show_clock {
public:
    virtual_row_clock(double first, double last, double step) : first_(first), last_(last), step_(step) {}
    bool next_row_time(float* t) override;
    void restart() override { frame_ = 0; }
    const std::string& error() const { return error_; }
    // Start-up, after the loop: the frames handed out, the last one's row,
    // and whether the range holds more (the show ended before its end).
    int64_t frames() const { return frame_; }
    float last_row() const { return previous_; }
    bool more() const { return error_.empty() && static_cast<double>(row_of(frame_)) <= last_; }

private:
    float row_of(int64_t frame) const { return static_cast<float>(first_ + static_cast<double>(frame) * step_); }
    double first_, last_, step_;
    int64_t frame_ = 0;
    float previous_ = 0.0f;
    std::string error_;
};
