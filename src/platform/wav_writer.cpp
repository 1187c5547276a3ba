/*
 * Streams 16-bit samples to a file behind a 44-byte header whose sizes are not known until the
 * end. Opening writes the header with a data size of zero, each write appends samples and counts
 * frames, and closing rewrites the header from that count. The cut function works on a file
 * already closed: it lowers the sizes in the header, then shortens the file to match. Failures
 * leave a reason in the error text.
 */
#include "platform/wav_writer.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "engine/support/in_quotes.h"

namespace {

// The header is put together byte by byte and would suit any machine, but the samples go to fwrite
// straight from memory.
static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The canonical 44-byte header: RIFF, "fmt " for PCM, then "data".
void header(uint8_t* h, int32_t rate, int32_t channels, uint32_t data_bytes) {
    const uint32_t block = static_cast<uint32_t>(channels) * 2;
    std::memcpy(h, "RIFF", 4);
    // This size leaves out the first 8 bytes of the file, hence 36 rather than 44.
    put32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, static_cast<uint32_t>(channels));
    put32(h + 24, static_cast<uint32_t>(rate));
    put32(h + 28, static_cast<uint32_t>(rate) * block);
    put16(h + 32, block);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

}  // namespace

bool wav_cut(const std::string& path, int32_t channels, int64_t frames, std::string* error) {
    const int64_t data = frames * channels * 2;
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    uint8_t h[44];
    bool ok = f && std::fread(h, 1, sizeof h, f) == sizeof h && std::memcmp(h, "RIFF", 4) == 0 &&
              std::memcmp(h + 36, "data", 4) == 0;
    if (ok) {
        const uint32_t held = static_cast<uint32_t>(h[40]) | static_cast<uint32_t>(h[41]) << 8 |
                              static_cast<uint32_t>(h[42]) << 16 | static_cast<uint32_t>(h[43]) << 24;
        // A larger count would make the header promise samples that the file does not hold.
        ok = data <= held;  // only ever shorter
    }
    if (ok) {
        put32(h + 4, static_cast<uint32_t>(36 + data));
        put32(h + 40, static_cast<uint32_t>(data));
        // The seek also matters to the C library: a stream opened for update needs one between a
        // read and a write.
        ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, f) == sizeof h;
    }
    // Closing comes before the truncation, so the buffered header is on its way to the file and a
    // late write error still counts.
    if (f && std::fclose(f) != 0) ok = false;
    ok = ok && ::truncate(path.c_str(), static_cast<off_t>(sizeof h + data)) == 0;
    if (!ok) *error = "cannot cut " + in_quotes(path) + " to the frames written";
    return ok;
}

// Only releases the file. Without close() the header keeps its data size of zero.
wav_writer::~wav_writer() {
    if (file_) std::fclose(file_);
}

bool wav_writer::open(const std::string& path, int32_t rate, int32_t channels, const std::string& shown) {
    path_ = shown.empty() ? path : shown;
    channels_ = channels;
    frames_ = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = "cannot write " + in_quotes(path_);
        return false;
    }
    uint8_t h[44];
    header(h, rate, channels, 0);
    rate_ = rate;
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
        error_ = "cannot write " + in_quotes(path_);
        return false;
    }
    return true;
}

bool wav_writer::write(const int16_t* samples, int64_t frames) {
    if (!file_) return false;
    // Comparing with the room left avoids adding up a sum that could overflow. For two channels
    // the limit is 1073741814 frames.
    if (frames > wav_max_frames(channels_) - frames_) {
        error_ = in_quotes(path_) + " would hold more audio than a WAV file can describe";
        return false;
    }
    size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    if (frames > 0 && std::fwrite(samples, sizeof(int16_t), count, file_) != count) {
        error_ = "cannot write " + in_quotes(path_) + ": " + std::strerror(errno);
        return false;
    }
    frames_ += frames;
    return true;
}

bool wav_writer::close() {
    if (!file_) return false;
    uint64_t bytes = static_cast<uint64_t>(frames_) * static_cast<uint64_t>(channels_) * 2;
    bool ok = bytes <= 0xFFFFFFFFull - 36;
    if (!ok) error_ = in_quotes(path_) + " holds more audio than a WAV file can describe";
    uint8_t h[44];
    header(h, rate_, channels_, static_cast<uint32_t>(ok ? bytes : 0));
    // When the size check failed, nothing is written here and the header from open() stays.
    ok = ok && std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h;
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    // An earlier reason, such as a failed write, is kept because it tells more.
    if (!ok && error_.empty()) error_ = "cannot complete " + in_quotes(path_);
    return ok;
}
