#pragma once
// The packed frame that the renderer fills and the frame loop converts for the
// screen: one column and one row more than the picture, for the sampler's right
// and bottom grid lines.
#include "engine/types/packedcolor.h"

constexpr int frame_width = 320;
constexpr int frame_height = 200;
constexpr int frame_stride = frame_width + 1;              // one extra column for the sampler
constexpr int frame_words = frame_stride * (frame_height + 1);

// Cleared by the frame loop before every render.
extern packedcolor frame_buffer[frame_words];
