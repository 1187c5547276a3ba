#pragma once
// Frame-exact capture: the show rendered offline on the music's own clock,
// decoded tick by tick without an audio device. Frame n shows the music at
// n / F seconds and carries the audio of the samples from
// capture_samples_before(n) up to capture_samples_before(n + 1), so that N
// frames hold exactly round(N * 44100 / F) sample frames and no fraction of a
// sample is ever dropped or repeated. Frame n's row_time is the module
// position (same format as live playback) of the sample its audio begins with.
//
// Everything that can be known before the first frame is: the output paths
// are checked, the music is decoded (it is deterministic), which fixes the
// number of frames, their row times and the audio; then one ffmpeg run takes
// the frames through a pipe and the audio from a WAV file. PNG encoding and
// the ffmpeg feed run on worker threads while the loop renders on.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_dump.h"
#include "app/frame_loop.h"
#include "app/music_clock.h"
#include "app/options.h"
#include "app/work_queue.h"
#include "platform/ffmpeg_pipe.h"
#include "platform/module_decoder.h"
#include "platform/output_file.h"
#include "platform/tick_log.h"
#include "platform/wav_writer.h"

constexpr int32_t capture_rate = 44100;  // audio sample frames per second

// Sample frames owed before video frame n at fps_num / fps_den frames per
// second: round(n * rate * fps_den / fps_num), halves rounded up, in exact
// integer arithmetic.
int64_t capture_samples_before(int64_t n, int64_t fps_num, int64_t fps_den, int32_t rate);

// The capture's music, frame after frame: decodes the module tick by tick and
// gives frame n's row_time, the position (as live playback reports it) of the
// sample its audio begins with, under the live clock's rule: the position
// never goes back, so where the module jumps back (a pattern loop, a jump to
// an earlier order) the clock holds still until the music passes where it was.
// With a WAV writer the audio goes into it as it is decoded; it holds no more
// than one tick of samples.
class capture_timeline {
public:
    // `decoder` started at capture_rate; `wav` open, or null for row times only.
    capture_timeline(module_decoder& decoder, int64_t fps_num, int64_t fps_den, wav_writer* wav);
    ~capture_timeline();
    capture_timeline(const capture_timeline&) = delete;
    capture_timeline& operator=(const capture_timeline&) = delete;

    // The next frame's row_time. False with the reason if the decoder stopped.
    bool next_frame(float* t, std::string* error);
    // The audio of the frames so far (capture_samples_before(frames())) into the WAV.
    bool complete_audio(std::string* error);
    int64_t frames() const { return frames_; }

private:
    bool decode_past(int64_t sample, std::string* error);
    bool write_tick_up_to(int64_t end, std::string* error);

    module_decoder& decoder_;
    int64_t fps_num_, fps_den_;
    wav_writer* wav_;
    std::unique_ptr<tick_log> log_;
    std::vector<int16_t> tick_;   // the last tick's samples (with a WAV only)
    int64_t tick_first_ = 0;      // its first sample
    int64_t decoded_end_ = 0;     // one past the last decoded sample
    int64_t written_ = 0;         // sample frames in the WAV
    int64_t frames_ = 0;
    uint32_t position_ = 0;       // the clock's position: the latest the music has reached
};

// Capture start-up: decodes the started decoder's music from its beginning,
// writing the audio into `wav` as it goes when one is given, and counts the
// frames up to `max_frames` (0: no limit) or up to the frame in which the show
// reaches `end_row` (where the show script ends it), whichever comes first.
// False with the reason if the decoder stops, the show does not end within
// what a WAV file holds (found before a byte is written when `wav` is null),
// or a stop signal came.
bool plan_capture(module_decoder& decoder, int64_t fps_num, int64_t fps_den, int64_t max_frames, float end_row,
                  wav_writer* wav, int64_t* frames, std::string* error);

// Capture start-up, after the plan: the audio of `frames` frames from the
// started decoder into `wav`. False with the reason (a write that failed, a
// stop signal).
bool write_capture_audio(module_decoder& decoder, int64_t fps_num, int64_t fps_den, int64_t frames, wav_writer& wav,
                         std::string* error);

// The encoders a container needs from ffmpeg: video first, then audio.
std::vector<std::string> capture_encoders(video_container c);

// The arguments of the one ffmpeg run: raw RGB frames of the given size on
// its standard input, the audio from `wav`, into `output` in container `c`,
// BT.709 at limited range. Both names are files, never read as protocols.
std::vector<std::string> capture_ffmpeg_arguments(const std::string& ffmpeg, video_container c, int32_t width,
                                                  int32_t height, int64_t fps_num, int64_t fps_den,
                                                  const std::string& wav, const std::string& output);

// The progress line: frames done of the total, the share, frames per second
// and the time left at that pace ("?" until a frame is done).
std::string capture_progress_line(int64_t done, int64_t total, double elapsed_seconds, double frame_seconds);

// The closing line: frames, the duration they show, the time it took, and
// each output with its size.
struct capture_output {
    std::string path;
    int64_t bytes;
};
std::string capture_summary_line(int64_t frames, int64_t fps_num, int64_t fps_den, double elapsed_seconds,
                                 const std::vector<capture_output>& outputs);

struct capture_settings {
    std::string dir;              // PNG frames, rows.txt and audio.wav, or empty
    std::string video;            // video file made by ffmpeg, or empty
    int64_t fps_num = 60, fps_den = 1;
    int32_t width = 320, height = 200;  // the pictures' size: every frame keeps it
    int32_t scale = 1;            // nearest-neighbour scale of the frames
    int64_t max_frames = 0;       // 0: until the show ends
    std::string module_path;
    std::string ffmpeg = "ffmpeg";  // looked up on PATH
    int32_t threads = encoding_threads();  // PNG encoders
    bool progress = true;         // progress lines on stderr
    bool force = false;           // --force: an earlier capture or video is replaced
};

// Start-up makes one and the frame loop uses it both as its clock and as the
// sink of its pictures; start-up finishes it when the loop has returned.
class frame_capture final : public show_clock, public frame_sink {
public:
    frame_capture() = default;
    ~frame_capture() override;

    // Start-up, before the show: checks the outputs and ffmpeg, decodes the
    // music, writes the WAV, starts ffmpeg. False with the reason in error(),
    // before any frame and leaving no output behind. A folder that holds an
    // earlier capture, or a video that exists, is refused without --force
    // (refused() then says so: a usage error); a missing parent folder is
    // never made.
    bool open(const capture_settings& settings);
    bool refused() const { return refused_; }

    // Frame loop: frame n's row_time; false after the planned frames.
    bool next_row_time(float* t) override;

    // Frame loop: frame n's picture, queued for its PNG and for ffmpeg. A
    // picture of another size than the settings' stops the capture.
    bool frame(int64_t n, float row_time, const picture& p) override;

    // Start-up, after the show: waits for the PNGs and ffmpeg, puts the video
    // and the WAV in their places and prints the closing line. False with the
    // reason in error(). A capture stopped by a signal or failing on the way
    // keeps what it completed: the frames listed in rows.txt with audio.wav
    // cut to exactly their audio, and the frames encoded as a playable video
    // beside the target, named NAME.partial.EXT (a second stop signal drops it).
    bool finish() override;

    const std::string& error() const override { return error_; }
    int64_t frames_planned() const { return frames_planned_; }
    int64_t frames_done() const;  // frames completely written

private:
    bool check_outputs();
    bool check_capture_folder();
    bool start_encoder();
    bool write_audio();
    void progress(bool force);
    void fail(const std::string& why);
    void abandon();  // a start-up that failed takes back what it made
    // The steps of finish, in order.
    void wait_for_pngs();
    bool finish_video(bool stopped, int64_t* frames_in_video);
    bool feed_rest(bool* fed_all);
    bool keep_video(bool stopped, bool fed_all, bool encoded);
    bool finish_folder(int64_t frames, bool* ok);
    void say_what_is_kept(bool stopped, bool ok, bool folder_kept, int64_t frames, bool video_kept, int64_t in_video);
    void print_closing_lines(bool ok);

    capture_settings settings_;
    video_container container_ = video_container::none;
    std::unique_ptr<module_decoder> decoder_;
    std::unique_ptr<capture_timeline> clock_;  // the frames' row times, on a second pass over the music
    int64_t frames_planned_ = 0;
    int64_t next_frame_ = 0;
    int64_t frames_queued_ = 0;
    std::atomic<int64_t> frames_fed_{0};  // frames that reached ffmpeg
    std::unique_ptr<output_folder> folder_;        // --capture DIR, locked
    std::unique_ptr<output_folder> video_folder_;  // where the video goes
    std::unique_ptr<frame_dump> dump_;
    std::unique_ptr<ffmpeg_pipe> encoder_;
    std::unique_ptr<work_queue> feed_;  // one thread: frames reach ffmpeg in order
    staged_file wav_file_, video_file_;
    std::string wav_path_;  // the WAV as ffmpeg and the cut open it
    std::chrono::steady_clock::time_point started_, frames_started_, last_progress_;
    bool tty_ = false;
    bool refused_ = false;
    std::string error_;
};
