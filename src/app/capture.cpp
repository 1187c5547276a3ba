#include "app/capture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/frame_buffer.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace fs = std::filesystem;

int64_t capture_samples_before(int64_t n, int64_t fps_num, int64_t fps_den, int32_t rate) {
    // (2 n rate den + num) / (2 num): wide enough for any frame count and ratio.
    __int128 top = static_cast<__int128>(2) * n * rate * fps_den + fps_num;
    return static_cast<int64_t>(top / (static_cast<__int128>(2) * fps_num));
}

namespace {

// The row at which the script raises quit_flag, for the estimate of the time left.
float show_end_row() {
    for (const tlevent& e : show_script)
        if (e.target == &quit_flag) return e.start;
    return 0.0f;
}

std::string clock_text(double seconds) {
    long s = static_cast<long>(seconds < 0 ? 0 : seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

frame_capture::frame_capture() : log_(std::make_unique<tick_log>()) {}

frame_capture::~frame_capture() {
    if (!temp_dir_.empty()) {
        std::error_code ec;
        fs::remove_all(temp_dir_, ec);
    }
}

bool frame_capture::open(const capture_settings& settings) {
    settings_ = settings;
    if (settings_.fps_num <= 0 || settings_.fps_den <= 0) {
        error_ = "the frame rate must be above 0";
        return false;
    }
    if (!decoder_.load(settings_.module_path.c_str())) {
        error_ = "cannot load the music \"" + settings_.module_path + "\" (" + decoder_.error() +
                 "): a capture needs it for its clock and its audio";
        return false;
    }
    decoder_.start(capture_rate);
    std::error_code ec;
    if (!settings_.dir.empty()) {
        dump_ = std::make_unique<frame_dump>();
        if (!dump_->open(settings_.dir, 1)) {
            error_ = dump_->error();
            return false;
        }
        wav_path_ = (fs::path(settings_.dir) / "audio.wav").string();
    }
    if (!settings_.video.empty()) {
        // The frames are encoded as they come; the audio is muxed in at the end
        // from the WAV, which lives in a scratch directory beside the video
        // unless --capture keeps it.
        fs::path target = fs::absolute(settings_.video, ec);
        fs::path parent = target.parent_path();
        fs::create_directories(parent, ec);
        std::string pattern = (parent / ("." + target.filename().string() + ".raydemo-XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) {
            error_ = "cannot make a scratch directory beside \"" + settings_.video + "\"";
            return false;
        }
        temp_dir_ = name.data();
        video_temp_ = (fs::path(temp_dir_) / "video.mkv").string();
        if (wav_path_.empty()) wav_path_ = (fs::path(temp_dir_) / "audio.wav").string();
        char size[32], rate[48];
        std::snprintf(size, sizeof size, "%dx%d", frame_width * settings_.scale, frame_height * settings_.scale);
        std::snprintf(rate, sizeof rate, "%lld/%lld", static_cast<long long>(settings_.fps_num),
                      static_cast<long long>(settings_.fps_den));
        const std::vector<std::string> args = {
            settings_.ffmpeg, "-hide_banner", "-nostats", "-loglevel", "error", "-y",
            "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", size, "-framerate", rate, "-i", "pipe:0",
            "-an", "-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p", video_temp_};
        if (!encoder_.start(args, true)) {
            error_ = encoder_.error();
            return false;
        }
        encoding_ = true;
    }
    if (!wav_.open(wav_path_, capture_rate, 2)) {
        error_ = wav_.error();
        return false;
    }
    end_row_ = show_end_row();
    started_ = last_progress_ = std::chrono::steady_clock::now();
    return true;
}

bool frame_capture::decode_past(int64_t sample) {
    while (decoded_end_ <= sample) {
        tick_entry t;
        const int16_t* samples = decoder_.next_tick(&t);
        if (t.samples <= 0) {
            error_ = "the music decoder stopped";
            return false;
        }
        tick_log_append(*log_, t);
        pending_.insert(pending_.end(), samples, samples + static_cast<size_t>(t.samples) * 2);
        decoded_end_ = t.first_sample + t.samples;
    }
    return true;
}

bool frame_capture::next_row_time(float* t) {
    if (settings_.max_frames > 0 && next_frame_ >= settings_.max_frames) return false;
    int64_t first = capture_samples_before(next_frame_, settings_.fps_num, settings_.fps_den, capture_rate);
    if (!decode_past(first)) return false;
    *t = row_time_from_position(tick_log_position(*log_, first, 256));
    ++next_frame_;
    return true;
}

bool frame_capture::frame(int64_t n, float row_time, const uint16_t* pixels) {
    int64_t end = capture_samples_before(n + 1, settings_.fps_num, settings_.fps_den, capture_rate);
    if (end > written_) {
        if (!decode_past(end - 1)) return false;
        int64_t count = end - written_;
        if (!wav_.write(pending_.data(), count)) {
            error_ = wav_.error();
            return false;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(count * 2));
        written_ = end;
    }
    if (dump_ && !dump_->frame(n, row_time, pixels)) {
        error_ = dump_->error();
        return false;
    }
    if (encoding_) {
        const int32_t k = settings_.scale, w = frame_width * k, h = frame_height * k;
        rgb_.resize(static_cast<size_t>(frame_width) * frame_height * 3);
        rgb565_to_rgb8(pixels, frame_width * frame_height, rgb_.data());
        const uint8_t* out = rgb_.data();
        if (k > 1) {
            scaled_.resize(static_cast<size_t>(w) * h * 3);
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* src = rgb_.data() + static_cast<size_t>(y / k) * frame_width * 3;
                uint8_t* dst = scaled_.data() + static_cast<size_t>(y) * w * 3;
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t* p = src + (x / k) * 3;
                    dst[3 * x] = p[0];
                    dst[3 * x + 1] = p[1];
                    dst[3 * x + 2] = p[2];
                }
            }
            out = scaled_.data();
        }
        if (!encoder_.write(out, static_cast<size_t>(w) * h * 3)) {
            error_ = encoder_.error();
            encoding_ = false;
            if (!encoder_.finish()) error_ += "; " + encoder_.error();
            return false;
        }
    }
    frames_done_ = n + 1;
    last_row_ = row_time;
    progress(false);
    return true;
}

void frame_capture::progress(bool last) {
    auto now = std::chrono::steady_clock::now();
    if (!last && now - last_progress_ < std::chrono::milliseconds(500)) return;
    last_progress_ = now;
    double elapsed = std::chrono::duration<double>(now - started_).count();
    // Time left by the part of the show still ahead (or of the frames asked for).
    double done = 0.0;
    if (settings_.max_frames > 0)
        done = static_cast<double>(frames_done_) / static_cast<double>(settings_.max_frames);
    else if (end_row_ > 0.0f)
        done = static_cast<double>(last_row_) / static_cast<double>(end_row_);
    std::string left = done > 0.0 && done <= 1.0 ? clock_text(elapsed * (1.0 - done) / done) : std::string("?");
    std::fprintf(stderr, "\rcapture: frame %lld, row %.2f, %s elapsed, about %s left   ",
                 static_cast<long long>(frames_done_), static_cast<double>(last_row_), clock_text(elapsed).c_str(),
                 last ? "0:00" : left.c_str());
    if (last) std::fputc('\n', stderr);
    std::fflush(stderr);
}

bool frame_capture::finish() {
    progress(true);
    bool ok = wav_.close();
    if (!ok) error_ = wav_.error();
    if (encoding_) {
        encoding_ = false;
        if (!encoder_.finish()) {
            error_ = encoder_.error() + " while encoding the frames";
            return false;
        }
        if (!ok) return false;
        ffmpeg_pipe mux;
        const std::vector<std::string> args = {
            settings_.ffmpeg, "-hide_banner", "-nostats", "-loglevel", "error", "-y",
            "-i", video_temp_, "-i", wav_path_, "-map", "0:v:0", "-map", "1:a:0",
            "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", settings_.video};
        if (!mux.start(args, false) || !mux.finish()) {
            error_ = mux.error() + " while adding the audio to \"" + settings_.video + "\"";
            return false;
        }
    }
    return ok;
}
