#pragma once
// Reading back the PNGs the program writes (dumps, captures, screenshots).
#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

struct rgb_image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows without gaps
};

// False if the file is missing or not a PNG that libpng can read.
inline bool read_png(const std::filesystem::path& path, rgb_image* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out->width = image.width;
    out->height = image.height;
    out->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
}
