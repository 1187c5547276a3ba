#pragma once
// Frame-exact capture: the show rendered offline on the music's own clock,
// decoded tick by tick without an audio device. Frame n shows the music at
// n / F seconds and carries the audio of the samples from
// capture_samples_before(n) up to capture_samples_before(n + 1), so that N
// frames hold exactly round(N * 44100 / F) sample frames and no fraction of a
// sample is ever dropped or repeated. Frame n's row_time is the module
// position (same format as live playback) of the sample its audio begins with.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_dump.h"
#include "app/frame_loop.h"
#include "app/music_clock.h"
#include "platform/ffmpeg_pipe.h"
#include "platform/module_decoder.h"
#include "platform/wav_writer.h"

constexpr int32_t capture_rate = 44100;  // audio sample frames per second

// Sample frames owed before video frame n at fps_num / fps_den frames per
// second: round(n * rate * fps_den / fps_num), halves rounded up, in exact
// integer arithmetic.
int64_t capture_samples_before(int64_t n, int64_t fps_num, int64_t fps_den, int32_t rate);

struct capture_settings {
    std::string dir;              // PNG frames, rows.txt and audio.wav, or empty
    std::string video;            // video file made by ffmpeg, or empty
    int64_t fps_num = 60, fps_den = 1;
    int32_t scale = 1;            // nearest-neighbour scale of the video frames
    int64_t max_frames = 0;       // 0: until the show ends
    std::string module_path;
    std::string ffmpeg = "ffmpeg";  // looked up on PATH
};

// Start-up makes one and the frame loop uses it both as its clock and as the
// sink of its pictures; start-up finishes it when the loop has returned.
class frame_capture final : public show_clock, public frame_sink {
public:
    frame_capture();
    ~frame_capture() override;

    // Start-up, before the show: loads the module, creates the directory and
    // the WAV file, starts ffmpeg for a video. False with the reason in error().
    bool open(const capture_settings& settings);

    // Frame loop: frame n's row_time; false after max_frames frames.
    bool next_row_time(float* t) override;

    // Frame loop: frame n's picture and its share of the audio.
    bool frame(int64_t n, float row_time, const uint16_t* pixels) override;

    // Start-up, after the show: completes the WAV, lets ffmpeg finish and
    // muxes the audio into the video. False with the reason in error().
    bool finish();

    const std::string& error() const override { return error_; }
    int64_t frames_done() const { return frames_done_; }

private:
    bool decode_past(int64_t sample);
    void progress(bool last);

    capture_settings settings_;
    module_decoder decoder_;
    std::unique_ptr<tick_log> log_;
    std::vector<int16_t> pending_;  // decoded, not yet written; first sample is written_
    int64_t written_ = 0;           // sample frames written to the WAV
    int64_t decoded_end_ = 0;       // one past the last decoded sample frame
    int64_t next_frame_ = 0;
    int64_t frames_done_ = 0;
    float last_row_ = 0.0f;
    float end_row_ = 0.0f;          // where the show script ends the show
    wav_writer wav_;
    std::string wav_path_;
    std::unique_ptr<frame_dump> dump_;
    ffmpeg_pipe encoder_;
    bool encoding_ = false;
    std::string temp_dir_, video_temp_;
    std::vector<uint8_t> rgb_, scaled_;
    std::chrono::steady_clock::time_point started_, last_progress_;
    std::string error_;
};
