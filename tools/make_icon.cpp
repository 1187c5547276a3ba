// Writes the program's icon as an RGBA PNG of the given size: make_icon SIZE FILE.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "icon_gen.h"

int main(int argc, char** argv) {
    int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: make_icon SIZE FILE.png (SIZE 16 to 1024)\n");
        return 2;
    }
    std::vector<uint8_t> rgba = make_icon(size);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), size * 4, nullptr)) {
        std::fprintf(stderr, "make_icon: cannot write %s: %s\n", argv[2], image.message);
        return 1;
    }
    return 0;
}
