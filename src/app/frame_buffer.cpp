/*
 * Limits picture sizes; zero and negative values fail the minimums.
 */
#include "app/frame_buffer.h"

bool frame_size_allowed(int64_t width, int64_t height) {
    return width >= 4 && height >= 8 && width <= 8192 && height <= 8192 && width % 4 == 0 && height % 8 == 0;
}
