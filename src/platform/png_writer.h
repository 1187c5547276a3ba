#pragma once
// PNG files for screenshots and offline frame dumps.
#include <cstdint>
#include <cstdio>

// Writes 8-bit RGB pixels (3 bytes each, rows without gaps). False on failure.
bool write_png_rgb(const char* path, int32_t width, int32_t height, const uint8_t* rgb);

// The same into a file the caller opened for writing (and closes).
bool write_png_rgb(std::FILE* file, int32_t width, int32_t height, const uint8_t* rgb);
