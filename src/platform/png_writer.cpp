/*
 * Writes RGB pixels as PNG through libpng's simplified API, to a path or an open stream, with a
 * shared image header.
 */
#include "platform/png_writer.h"

#include <png.h>

#include <cstring>

namespace {

png_image rgb_image(int32_t width, int32_t height) {
    png_image image;
    // libpng expects the unset fields, its opaque pointer among them, to be zero.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    return image;
}

}  // namespace

bool write_png_rgb(const char* path, int32_t width, int32_t height, const uint8_t* rgb) {
    png_image image = rgb_image(width, height);
    // The row stride is width * 3 bytes: 1920 for 640 pixels.
    int ok = png_image_write_to_file(&image, path, 0, rgb, width * 3, nullptr);
    png_image_free(&image);
    return ok != 0;
}

bool write_png_rgb(std::FILE* file, int32_t width, int32_t height, const uint8_t* rgb) {
    png_image image = rgb_image(width, height);
    int ok = png_image_write_to_stdio(&image, file, 0, rgb, width * 3, nullptr);
    png_image_free(&image);
    return ok != 0;
}
