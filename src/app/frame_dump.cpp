#include "app/frame_dump.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/support/in_quotes.h"
#include "platform/png_writer.h"

void rgb565_to_rgb8(const uint16_t* pixels, int32_t count, uint8_t* rgb) {
    for (int32_t i = 0; i < count; ++i) {
        uint16_t v = pixels[i];
        rgb[3 * i + 0] = static_cast<uint8_t>((v >> 11) << 3);
        rgb[3 * i + 1] = static_cast<uint8_t>(((v >> 5) & 63) << 2);
        rgb[3 * i + 2] = static_cast<uint8_t>((v & 31) << 3);
    }
}

std::vector<uint8_t> picture_rgb8(const picture& p, int32_t k) {
    const int32_t w = p.width, h = p.height;
    if (k <= 1) {
        std::vector<uint8_t> rgb(static_cast<size_t>(p.pixel_count()) * 3);
        rgb565_to_rgb8(p.pixels, w * h, rgb.data());
        return rgb;
    }
    // Straight into the scaled picture: one row converted and widened, then repeated.
    const size_t row = static_cast<size_t>(w) * k * 3;
    std::vector<uint8_t> scaled(row * h * k);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* dst = scaled.data() + static_cast<size_t>(y) * k * row;
        const uint16_t* src = p.pixels + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t c[3];
            rgb565_to_rgb8(src + x, 1, c);
            for (int32_t r = 0; r < k; ++r) std::copy(c, c + 3, dst + 3 * (static_cast<size_t>(x) * k + r));
        }
        for (int32_t r = 1; r < k; ++r) std::copy(dst, dst + row, dst + r * row);
    }
    return scaled;
}

frame_dump::~frame_dump() {
    workers_.reset();  // the queued PNGs are written first
    if (rows_) std::fclose(rows_);
}

bool frame_dump::open(const std::string& dir, int32_t every, int32_t scale, int32_t threads) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error_ = "cannot create directory " + in_quotes(dir) + ": " + ec.message();
        return false;
    }
    dir_ = dir;
    every_ = every > 0 ? every : 1;
    scale_ = scale > 0 ? scale : 1;
    std::string rows = dir + "/rows.txt";
    rows_ = std::fopen(rows.c_str(), "w");
    if (!rows_) {
        error_ = "cannot write " + in_quotes(rows);
        return false;
    }
    threads_ = std::max(1, threads);
    return true;
}

void frame_dump::complete(int64_t sequence, std::string line) {
    std::lock_guard<std::mutex> lock(lines_mutex_);
    finished_lines_.emplace(sequence, std::move(line));
    for (auto it = finished_lines_.find(next_line_); it != finished_lines_.end();
         it = finished_lines_.find(next_line_)) {
        std::fputs(it->second.c_str(), rows_);
        finished_lines_.erase(it);
        ++next_line_;
    }
    std::fflush(rows_);
}

bool frame_dump::frame(int64_t n, float row_time, const picture& p) {
    if (!rows_ || n % every_ != 0) return true;
    if (!workers_) {
        // A worker holds a picture and its RGB copy, a queued job a picture: at
        // large sizes fewer workers, so that they take at most a quarter of the
        // memory.
        const int64_t bytes = p.pixel_count() * 2;
        const int64_t rgb = bytes / 2 * 3 * scale_ * scale_;
        const int64_t budget = memory_budget_bytes() / 2 - 2 * bytes;
        const auto threads = static_cast<int32_t>(std::clamp<int64_t>(budget / (rgb + 3 * bytes), 1, threads_));
        workers_ = std::make_unique<work_queue>(threads, 2 * threads + 2);
    }
    if (workers_->failed()) {
        error_ = workers_->error();
        return false;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05lld.png", static_cast<long long>(n));
    char line[64];
    std::snprintf(line, sizeof line, "%lld %.9g\n", static_cast<long long>(n), static_cast<double>(row_time));
    auto copy = std::make_shared<const picture_copy>(p);
    int64_t sequence = queued_++;
    workers_->push([this, copy, sequence, path = dir_ + name, text = std::string(line)](std::string* why) {
        const picture p = copy->view();
        std::vector<uint8_t> rgb = picture_rgb8(p, scale_);
        if (!write_png_rgb(path.c_str(), p.width * scale_, p.height * scale_, rgb.data())) {
            *why = "cannot write " + in_quotes(path);
            return false;
        }
        complete(sequence, text);
        return true;
    });
    return true;
}

bool frame_dump::finish() {
    bool ok = error_.empty();
    if (workers_ && !workers_->drain()) {
        error_ = workers_->error();
        ok = false;
    }
    if (rows_ && std::fclose(rows_) != 0 && ok) {
        error_ = "cannot write " + in_quotes(dir_ + "/rows.txt");
        ok = false;
    }
    rows_ = nullptr;
    return ok;
}

int64_t frame_dump::frames_complete() const {
    std::lock_guard<std::mutex> lock(lines_mutex_);
    return next_line_;
}
