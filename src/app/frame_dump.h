#pragma once
// Frames written to disk as they are shown: DIR/frame_NNNNN.png (8-bit RGB
// expanded from RGB565 as the 16-to-32 table does it) and DIR/rows.txt with one
// line "n row_time" for every frame written.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/frame_loop.h"

// RGB565 to 8-bit RGB: red (v >> 11) << 3, green ((v >> 5) & 63) << 2, blue (v & 31) << 3.
void rgb565_to_rgb8(const uint16_t* pixels, int32_t count, uint8_t* rgb);

class frame_dump final : public frame_sink {
public:
    frame_dump() = default;
    ~frame_dump();
    frame_dump(const frame_dump&) = delete;
    frame_dump& operator=(const frame_dump&) = delete;

    // Start-up: creates the directory and rows.txt; frames whose number is a
    // multiple of `every` are written. False with the reason in error().
    bool open(const std::string& dir, int32_t every);
    const std::string& error() const override { return error_; }

    // Frame loop, after the conversion and the mask: frame n of the run.
    bool frame(int64_t n, float row_time, const uint16_t* pixels) override;

private:
    std::string dir_;
    int32_t every_ = 1;
    std::FILE* rows_ = nullptr;
    std::string error_;
    std::vector<uint8_t> rgb_;
};
