#include "app/frame_dump.h"

#include <filesystem>
#include <system_error>

#include "app/frame_buffer.h"
#include "platform/png_writer.h"

void rgb565_to_rgb8(const uint16_t* pixels, int32_t count, uint8_t* rgb) {
    for (int32_t i = 0; i < count; ++i) {
        uint16_t v = pixels[i];
        rgb[3 * i + 0] = static_cast<uint8_t>((v >> 11) << 3);
        rgb[3 * i + 1] = static_cast<uint8_t>(((v >> 5) & 63) << 2);
        rgb[3 * i + 2] = static_cast<uint8_t>((v & 31) << 3);
    }
}

frame_dump::~frame_dump() {
    if (rows_) std::fclose(rows_);
}

bool frame_dump::open(const std::string& dir, int32_t every) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error_ = "cannot create directory \"" + dir + "\": " + ec.message();
        return false;
    }
    dir_ = dir;
    every_ = every > 0 ? every : 1;
    std::string rows = dir + "/rows.txt";
    rows_ = std::fopen(rows.c_str(), "w");
    if (!rows_) {
        error_ = "cannot write \"" + rows + "\"";
        return false;
    }
    return true;
}

bool frame_dump::frame(int64_t n, float row_time, const uint16_t* pixels) {
    if (!rows_ || n % every_ != 0) return true;
    rgb_.resize(frame_width * frame_height * 3);
    rgb565_to_rgb8(pixels, frame_width * frame_height, rgb_.data());
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05lld.png", static_cast<long long>(n));
    std::string path = dir_ + name;
    if (!write_png_rgb(path.c_str(), frame_width, frame_height, rgb_.data())) {
        error_ = "cannot write \"" + path + "\"";
        return false;
    }
    std::fprintf(rows_, "%lld %.9g\n", static_cast<long long>(n), static_cast<double>(row_time));
    std::fflush(rows_);
    return true;
}
