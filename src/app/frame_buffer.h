#pragma once
// The packed frame that the renderer fills and the frame loop converts for the
// screen: one column and one row more than the picture, for the sampler's right
// and bottom grid lines. The frame loop owns it at the picture's size (320 x 200
// unless start-up chose another) and makes it anew when the picture follows
// the window to another size.
#include <cstdint>
#include <vector>

#include "engine/types/packedcolor.h"

constexpr int32_t design_width = 320, design_height = 200;

class frame_buffer {
public:
    // Width a positive multiple of 4 and height of 8; every word 0.
    frame_buffer(int32_t width, int32_t height) { resize(width, height); }

    // Another picture size: the frame is made anew, cleared.
    void resize(int32_t width, int32_t height) {
        width_ = width;
        height_ = height;
        words_.assign(static_cast<size_t>(width + 1) * (height + 1), 0u);
    }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t stride() const { return width_ + 1; }  // words per row
    packedcolor* words() { return words_.data(); }

private:
    int32_t width_ = 0, height_ = 0;
    std::vector<packedcolor> words_;
};

// Whether a picture size can be rendered: width a multiple of 4 and height of
// 8, from 4 x 8 up to 8192 x 8192.
bool frame_size_allowed(int64_t width, int64_t height);
