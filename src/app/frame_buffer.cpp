#include "app/frame_buffer.h"

#include <vector>

namespace {
std::vector<packedcolor> words(static_cast<size_t>(design_width + 1) * (design_height + 1));
}

int32_t frame_width = design_width, frame_height = design_height;
int32_t frame_stride = design_width + 1, frame_words = (design_width + 1) * (design_height + 1);
packedcolor* frame_buffer = words.data();

void set_frame_size(int32_t width, int32_t height) {
    frame_width = width;
    frame_height = height;
    frame_stride = width + 1;
    frame_words = (width + 1) * (height + 1);
    words.assign(static_cast<size_t>(frame_words), 0u);
    frame_buffer = words.data();
}

bool frame_size_allowed(int64_t width, int64_t height) {
    return width >= 4 && height >= 8 && width <= 8192 && height <= 8192 && width % 4 == 0 && height % 8 == 0;
}
