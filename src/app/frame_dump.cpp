/*
 * Saves shown frames as PNGs and lists them in rows.txt. The loop's thread copies each picture and
 * queues a job; a worker converts, scales and encodes it, puts the file in place and then hands
 * over its line. Workers may end out of order, so lines wait in a map until all earlier ones are
 * written. The mutex guards that map and the record of listed lines. Open first, then send frames,
 * then finish; keep_first relies on finish having stopped the writing.
 */
#include "app/frame_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/support/in_quotes.h"
#include "platform/png_writer.h"

// The low bits stay zero rather than being filled, so 0xFFFF becomes 248, 252, 248.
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
    // With w = 320 and k = 2 a scaled row is 1920 bytes, and source row y starts at byte 2 * y *
    // 1920.
    std::vector<uint8_t> scaled(row * h * k);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* dst = scaled.data() + static_cast<size_t>(y) * k * row;
        const uint16_t* src = p.pixels + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t c[3];
            rgb565_to_rgb8(src + x, 1, c);
            for (int32_t r = 0; r < k; ++r) std::copy(c, c + 3, dst + 3 * (static_cast<size_t>(x) * k + r));
        }
        // The first of the k rows is finished, so the others are plain copies of it.
        for (int32_t r = 1; r < k; ++r) std::copy(dst, dst + row, dst + r * row);
    }
    return scaled;
}

frame_dump::~frame_dump() {
    workers_.reset();  // the queued PNGs are written first
    if (rows_ >= 0) ::close(rows_);
    if (queued_ == 0 && own_folder_) own_folder_->remove_if_made_and_empty();  // a run that never got to its show
}

bool frame_dump::open(const std::string& dir, int32_t every, int32_t scale, int32_t threads) {
    own_folder_ = std::make_unique<output_folder>();
    if (!own_folder_->open(dir, true, true, &error_)) return false;
    return open_in(*own_folder_, every, scale, threads);
}

// The folder stays the caller's and must outlive this object's use of it. Values of `every`,
// `scale` and `threads` below 1 count as 1.
bool frame_dump::open_in(output_folder& folder, int32_t every, int32_t scale, int32_t threads) {
    folder_ = &folder;
    every_ = every > 0 ? every : 1;
    scale_ = scale > 0 ? scale : 1;
    // A rows.txt that is not a regular file is refused now, before the show.
    error_ = replace_refusal(folder, "rows.txt");
    if (!error_.empty()) return false;
    clear_abandoned_staging(folder);
    threads_ = std::max(1, threads);
    return true;
}

// The first frame: rows.txt and the workers (no thread exists before the
// show, where a message box may still fork a child).
bool frame_dump::start(const picture& first) {
    rows_ = create_growing_file(*folder_, "rows.txt", &error_);
    if (rows_ < 0) return false;
    // A worker holds a picture and its RGB copy, a queued job a picture: at
    // large sizes fewer workers, so that they take at most a quarter of the
    // memory.
    const int64_t bytes = first.pixel_count() * 2;
    const int64_t rgb = bytes / 2 * 3 * scale_ * scale_;
    const int64_t budget = memory_budget_bytes() / 2 - 2 * bytes;
    // Each worker accounts for three pictures, its own and two queued, plus one RGB copy; the two
    // further queue places were taken off the budget above. At 320 x 200 unscaled that is 3 *
    // 128000 + 192000 = 576000 bytes. The clamp leaves one worker even when the budget is
    // negative.
    const auto threads = static_cast<int32_t>(std::clamp<int64_t>(budget / (rgb + 3 * bytes), 1, threads_));
    workers_ = std::make_unique<work_queue>(threads, 2 * threads + 2);
    return true;
}

// Runs on the workers. If sequence 2 ends before 1, its line waits; when 1 arrives both are
// written and next_line_ goes from 1 to 3.
bool frame_dump::complete(int64_t sequence, std::string line, std::string name, std::string* why) {
    std::lock_guard<std::mutex> lock(lines_mutex_);
    finished_lines_.emplace(sequence, finished{std::move(line), std::move(name)});
    for (auto it = finished_lines_.find(next_line_); it != finished_lines_.end();
         it = finished_lines_.find(next_line_)) {
        // On failure the entry stays in the map, so finish removes its PNG.
        if (!write_all(rows_, it->second.line.data(), it->second.line.size())) {
            *why = "cannot write " + in_quotes(folder_->shown("rows.txt")) + ": " + std::strerror(errno);
            return false;
        }
        // The line begins with the frame number and the parse stops at the space.
        listed_.push_back(std::strtoll(it->second.line.c_str(), nullptr, 10));
        // Running totals: lines of 4 and 8 bytes give 4 and 12, the lengths keep_first cuts to.
        line_ends_.push_back((line_ends_.empty() ? 0 : line_ends_.back()) + static_cast<int64_t>(it->second.line.size()));
        finished_lines_.erase(it);
        ++next_line_;
    }
    return true;
}

bool frame_dump::frame(int64_t n, float row_time, const picture& p) {
    if (!folder_ || n % every_ != 0) return true;
    // A start that failed left its reason in error_, so it is not tried again for later frames.
    if (!workers_ && (!error_.empty() || !start(p))) return false;
    // Jobs fail after their frame call has returned, so the failure comes out at a later written
    // frame or in finish.
    if (workers_->failed()) {
        error_ = workers_->error();
        return false;
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(n));
    char line[64];
    std::snprintf(line, sizeof line, "%lld %.9g\n", static_cast<long long>(n), static_cast<double>(row_time));
    // The job outlives this call, while the loop goes on to draw into the same pixels.
    auto copy = std::make_shared<const picture_copy>(p);
    // Counts queued frames, not n: with every_ = 2, frames 0, 2 and 4 get 0, 1 and 2. A gap would
    // hold back all later lines.
    int64_t sequence = queued_++;
    workers_->push([this, copy, sequence, file = std::string(name), text = std::string(line)](std::string* why) {
        const picture p = copy->view();
        std::vector<uint8_t> rgb = picture_rgb8(p, scale_);
        staged_file png;
        if (!png.begin(*folder_, file, why)) return false;
        // Written through a descriptor of its own, then put in place whole.
        const int fd = ::dup(png.fd());
        std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!f && fd >= 0) ::close(fd);
        bool written = f && write_png_rgb(f, p.width * scale_, p.height * scale_, rgb.data());
        // fclose writes out what is still buffered, so its failure means an incomplete PNG. It
        // closes only the duplicate; png keeps its own descriptor for the commit.
        if (f && std::fclose(f) != 0) written = false;
        if (!written) {
            *why = "cannot write " + in_quotes(folder_->shown(file)) +
                   (errno ? std::string(": ") + std::strerror(errno) : std::string());
            return false;
        }
        if (!png.commit(why)) return false;
        // Only after the commit, so that rows.txt never names a PNG that is not in place.
        return complete(sequence, text, file, why);
    });
    return true;
}

bool frame_dump::finish() {
    if (!workers_) {
        if (folder_ && own_folder_) own_folder_->remove_if_made_and_empty();
        return error_.empty();
    }
    // The workers write to rows_, so they must be done before it is closed below.
    bool ok = workers_->drain();
    if (!ok) error_ = workers_->error();
    // Complete frames behind one that failed are listed nowhere: they go.
    {
        std::lock_guard<std::mutex> lock(lines_mutex_);
        for (const auto& waiting : finished_lines_) ::unlinkat(folder_->fd(), waiting.second.name.c_str(), 0);
        finished_lines_.clear();
    }
    // A close error is reported only when nothing failed before, which keeps the first reason.
    if (rows_ >= 0 && ::close(rows_) != 0 && ok) {
        error_ = "cannot write " + in_quotes(folder_->shown("rows.txt"));
        ok = false;
    }
    rows_ = -1;
    return ok;
}

void frame_dump::keep_first(int64_t frames) {
    std::lock_guard<std::mutex> lock(lines_mutex_);
    // Nothing to do when no more than `frames` lines were listed.
    if (!folder_ || frames < 0 || frames >= next_line_) return;
    for (size_t i = static_cast<size_t>(frames); i < listed_.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(listed_[i]));
        ::unlinkat(folder_->fd(), name, 0);
    }
    // finish has closed rows.txt, so it is opened again. The flags refuse a link in its place and
    // keep a named pipe from blocking.
    const int fd = ::openat(folder_->fd(), "rows.txt", O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        // With line ends 4 and 12, keeping one frame cuts the file to 4 bytes.
        if (::ftruncate(fd, frames > 0 ? line_ends_[static_cast<size_t>(frames) - 1] : 0) != 0) {
        }
        ::close(fd);
    }
    listed_.resize(static_cast<size_t>(frames));
    line_ends_.resize(static_cast<size_t>(frames));
    next_line_ = frames;
}

// Takes the lock because workers advance next_line_ while the loop asks.
int64_t frame_dump::frames_complete() const {
    std::lock_guard<std::mutex> lock(lines_mutex_);
    return next_line_;
}
