#pragma once
// The exposure track: the gain the exposure control gave every frame of an
// offline run, as text, one frame a line ("frame row gain", the frame's index
// in the whole run from its first row, the row and the gain as a float
// written exactly). --exposure-out writes it as the run goes; --exposure-in
// reads one, and a run (or a piece of one, --rows from a later row or
// --capture-part) then takes each frame's gain from it instead of working it
// out from the frames before, so that pieces rendered apart are the frames of
// one run.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct exposure_entry {
    float row = 0.0f;
    float gain = 0.0f;
};

class exposure_track {
public:
    // Start-up: reads FILE. False with the reason in error() (a line that is
    // not "frame row gain" with the frames in order from 0, a gain outside
    // the exposure's [0.2, 5]).
    bool read(const std::string& path);

    // Frame loop: frame `index`'s gain, checking that the track's frame is at
    // the same row. False with the reason in error() (no such frame, or
    // another row: a track made for another run).
    bool gain_of(int64_t index, float row, float* gain);

    const std::string& error() const { return error_; }
    int64_t frames() const { return static_cast<int64_t>(entries_.size()); }

private:
    std::string path_;
    std::vector<exposure_entry> entries_;
    std::string error_;
};

class exposure_track_writer {
public:
    exposure_track_writer() = default;
    ~exposure_track_writer();
    exposure_track_writer(const exposure_track_writer&) = delete;
    exposure_track_writer& operator=(const exposure_track_writer&) = delete;

    // Start-up: creates FILE and writes its first line. False with the reason.
    bool open(const std::string& path);
    // Frame loop, once per frame in order (catch-up frames included).
    void frame(int64_t index, float row, float gain);
    // After the loop: closes it. False (with the reason) if a write failed.
    bool finish();
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::string error_;
};

// The text of one line, and the reading of one (false if it is not one).
std::string exposure_line(int64_t index, float row, float gain);
bool parse_exposure_line(const std::string& line, int64_t* index, float* row, float* gain);
