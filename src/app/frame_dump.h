#pragma once
// Frames written to disk as they are shown: DIR/frame_NNNNN.png (8-bit RGB
// expanded from RGB565 as the 16-to-32 table does it, optionally scaled up)
// and DIR/rows.txt with one line "n row_time" for every frame written. The
// PNGs are encoded on worker threads while the loop renders on; a frame's line
// reaches rows.txt, in frame order, once its PNG is complete. Every PNG is
// complete or absent, and the folder is locked while a run writes it, so that
// whatever ends a run (a kill included), rows.txt lists complete frames.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/work_queue.h"
#include "platform/output_file.h"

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

    // Start-up: opens the directory (made if missing, but not its parents) and
    // locks it; rows.txt and the workers come with the first frame. Frames
    // whose number is a multiple of `every` are written, scaled by `scale`, by
    // up to `threads` workers (as many as the memory allows for pictures of
    // the first frame's size). False with the reason in error().
    bool open(const std::string& dir, int32_t every, int32_t scale = 1, int32_t threads = encoding_threads());
    // The same into a folder the caller opened and locked (a capture's).
    bool open_in(output_folder& folder, int32_t every, int32_t scale, int32_t threads);
    const std::string& error() const override { return error_; }

    // Frame loop, after the conversion and the mask: frame n of the run, copied
    // and queued for writing at its own size. False once a write has failed.
    bool frame(int64_t n, float row_time, const picture& p) override;

    // After the loop: waits for the PNGs and closes rows.txt. False if a
    // write failed; complete PNGs that rows.txt could not list then (a
    // frame before them failed) are taken back. A folder that open made and
    // that received nothing is removed again.
    bool finish() override;

    // After finish: only the first `frames` frames listed stay, in rows.txt
    // and on disk (a capture whose video holds fewer).
    void keep_first(int64_t frames);

    // Waits up to `milliseconds` for the queued PNGs; true once all are written.
    bool written_within(int32_t milliseconds) { return !workers_ || workers_->drained_within(milliseconds); }

    // Frames whose PNG is complete (for progress lines).
    int64_t frames_complete() const;

private:
    bool start(const picture& first);
    bool complete(int64_t sequence, std::string line, std::string name, std::string* why);

    std::unique_ptr<output_folder> own_folder_;
    output_folder* folder_ = nullptr;
    int32_t every_ = 1;
    int32_t scale_ = 1;
    int32_t threads_ = 1;
    int rows_ = -1;  // rows.txt, from the first frame on
    std::string error_;
    std::unique_ptr<work_queue> workers_;
    int64_t queued_ = 0;

    mutable std::mutex lines_mutex_;
    struct finished { std::string line, name; };
    std::map<int64_t, finished> finished_lines_;  // by queue order, waiting for earlier ones
    int64_t next_line_ = 0;
    std::vector<int64_t> listed_;     // the frame numbers in rows.txt, in order
    std::vector<int64_t> line_ends_;  // the size of rows.txt after each line
};
