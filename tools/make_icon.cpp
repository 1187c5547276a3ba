// Writes the program's icon: make_icon SIZE FILE.png (an RGBA PNG of that size)
// or make_icon svg FILE.svg (the scalable picture).
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "icon_gen.h"

namespace {

int write_svg(const char* path) {
    std::ofstream out(path, std::ios::binary);
    out << make_icon_svg();
    // Closing flushes the buffered text, so a failure that shows only then, such as a full disk,
    // is caught by the test below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_icon: cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "svg") == 0) return write_svg(argv[2]);
    // A wrong argument count gives 0, and so does text that is no number, so the range check sends
    // both to the usage message with status 2.
    int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: make_icon SIZE FILE.png (SIZE 16 to 1024) or make_icon svg FILE.svg\n");
        return 2;
    }
    std::vector<uint8_t> rgba = make_icon(size);
    png_image image;
    // libpng needs the control structure zeroed, its opaque pointer null, before the fields are
    // set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    // The row stride counts components, here bytes: size 32 gives 128, matching make_icon's
    // gapless rows.
    if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), size * 4, nullptr)) {
        std::fprintf(stderr, "make_icon: cannot write %s: %s\n", argv[2], image.message);
        return 1;
    }
    return 0;
}
