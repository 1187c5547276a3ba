#pragma once
// A 16-bit PCM WAV file written as the samples come; the sizes in the header
// are filled in when it is closed.
#include <cstdint>
#include <cstdio>
#include <string>

// The most sample frames of `channels` x 16 bits that a WAV file's sizes can
// describe (its RIFF size is 36 bytes more than the data, in 32 bits).
constexpr int64_t wav_max_frames(int32_t channels) { return (int64_t{0xFFFFFFFF} - 36) / (2 * channels); }

// A capture cut short: the WAV file at `path` (as wav_writer writes it) cut to
// its first `frames` sample frames, its header saying so. False with the reason.
bool wav_cut(const std::string& path, int32_t channels, int64_t frames, std::string* error);

class wav_writer {
public:
    wav_writer() = default;
    ~wav_writer();
    wav_writer(const wav_writer&) = delete;
    wav_writer& operator=(const wav_writer&) = delete;

    // Capture start-up: creates the file with a header for `channels` x 16 bits
    // at `rate`. False with the reason in error(), which names the file as
    // `shown` (default: its path).
    bool open(const std::string& path, int32_t rate, int32_t channels, const std::string& shown = "");

    // Capture, after each frame: `frames` sample frames, interleaved.
    bool write(const int16_t* samples, int64_t frames);

    // Capture end: completes the header and closes the file.
    bool close();

    int64_t frames_written() const { return frames_; }
    const std::string& error() const { return error_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    int32_t rate_ = 44100;
    int32_t channels_ = 2;
    int64_t frames_ = 0;
    std::string error_;
};
