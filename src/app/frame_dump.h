#pragma once
// Frames written to disk as they are shown: DIR/frame_NNNNN.png (8-bit RGB
// expanded from RGB565 as the 16-to-32 table does it, optionally scaled up)
// and DIR/rows.txt with one line "n row_time" for every frame written. The
// PNGs are encoded on worker threads while the loop renders on; a frame's line
// reaches rows.txt, in frame order, once its PNG is complete.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/work_queue.h"

// RGB565 to 8-bit RGB: red (v >> 11) << 3, green ((v >> 5) & 63) << 2, blue (v & 31) << 3.
void rgb565_to_rgb8(const uint16_t* pixels, int32_t count, uint8_t* rgb);

// The picture as 8-bit RGB, each pixel repeated into a k x k block (k >= 1):
// (width k) x (height k) x 3 bytes.
std::vector<uint8_t> picture_rgb8(const picture& p, int32_t k);

class frame_dump final : public frame_sink {
public:
    frame_dump() = default;
    ~frame_dump() override;
    frame_dump(const frame_dump&) = delete;
    frame_dump& operator=(const frame_dump&) = delete;

    // Start-up: creates the directory and rows.txt; frames whose number is a
    // multiple of `every` are written, scaled by `scale`, by up to `threads`
    // workers (as many as the memory allows for pictures of the first frame's
    // size). False with the reason in error().
    bool open(const std::string& dir, int32_t every, int32_t scale = 1, int32_t threads = encoding_threads());
    const std::string& error() const override { return error_; }

    // Frame loop, after the conversion and the mask: frame n of the run, copied
    // and queued for writing at its own size. False once a write has failed.
    bool frame(int64_t n, float row_time, const picture& p) override;

    // After the loop: waits for the PNGs and closes rows.txt. False if a
    // write failed.
    bool finish() override;

    // Waits up to `milliseconds` for the queued PNGs; true once all are written.
    bool written_within(int32_t milliseconds) { return !workers_ || workers_->drained_within(milliseconds); }

    // Frames whose PNG is complete (for progress lines).
    int64_t frames_complete() const;

private:
    void complete(int64_t sequence, std::string line);

    std::string dir_;
    int32_t every_ = 1;
    int32_t scale_ = 1;
    int32_t threads_ = 1;
    std::FILE* rows_ = nullptr;
    std::string error_;
    std::unique_ptr<work_queue> workers_;
    int64_t queued_ = 0;

    mutable std::mutex lines_mutex_;
    std::map<int64_t, std::string> finished_lines_;  // by queue order, waiting for earlier ones
    int64_t next_line_ = 0;
};
