#pragma once
// The packed frame that the renderer fills and the frame loop converts for the
// screen: one column and one row more than the picture, for the sampler's right
// and bottom grid lines. Its size is the run's picture size, 320 x 200 unless
// start-up chose another (--resolution) before the show.
#include <cstdint>

#include "engine/types/packedcolor.h"

constexpr int32_t design_width = 320, design_height = 200;

// The picture size of the run and the frame's layout: row stride width + 1,
// (width + 1) * (height + 1) words.
extern int32_t frame_width, frame_height, frame_stride, frame_words;

// The frame words (frame_words of them).
extern packedcolor* frame_buffer;

// Start-up, before the show (and tests): the picture size, width a positive
// multiple of 4 and height of 8; the frame is reallocated and cleared.
void set_frame_size(int32_t width, int32_t height);

// Whether a picture size can be rendered: width a multiple of 4 and height of
// 8, from 4 x 8 up to 8192 x 8192.
bool frame_size_allowed(int64_t width, int64_t height);
