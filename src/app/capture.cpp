#include "app/capture.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/frame_buffer.h"
#include "platform/tick_log.h"
#include "platform/wav_writer.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace fs = std::filesystem;

int64_t capture_samples_before(int64_t n, int64_t fps_num, int64_t fps_den, int32_t rate) {
    // (2 n rate den + num) / (2 num): wide enough for any frame count and ratio.
    __int128 top = static_cast<__int128>(2) * n * rate * fps_den + fps_num;
    return static_cast<int64_t>(top / (static_cast<__int128>(2) * fps_num));
}

bool plan_capture(module_decoder& decoder, int64_t fps_num, int64_t fps_den, int64_t max_frames, float end_row,
                  capture_plan* plan, std::string* error) {
    if (fps_num <= 0 || fps_den <= 0) {
        *error = "the frame rate must be above 0";
        return false;
    }
    if (max_frames <= 0 && !(end_row > 0.0f)) {
        *error = "the show has no end; give --capture-frames";
        return false;
    }
    auto log = std::make_unique<tick_log>();
    plan->row_times.clear();
    plan->audio.clear();
    int64_t decoded_end = 0;  // one past the last decoded sample frame
    auto decode_past = [&](int64_t sample) {
        while (decoded_end <= sample) {
            tick_entry t;
            const int16_t* samples = decoder.next_tick(&t);
            if (t.samples <= 0) {
                *error = "the music decoder stopped";
                return false;
            }
            tick_log_append(*log, t);
            plan->audio.insert(plan->audio.end(), samples, samples + static_cast<size_t>(t.samples) * 2);
            decoded_end = t.first_sample + t.samples;
        }
        return true;
    };
    for (int64_t n = 0;; ++n) {
        if (max_frames > 0 && n >= max_frames) break;
        int64_t first = capture_samples_before(n, fps_num, fps_den, capture_rate);
        if (!decode_past(first)) return false;
        float t = row_time_from_position(tick_log_position(*log, first, 256));
        plan->row_times.push_back(t);
        // The script's quit event fires in the first frame whose row_time has
        // reached its row, and that frame is the show's last.
        if (end_row > 0.0f && t >= end_row) break;
    }
    int64_t total = capture_samples_before(static_cast<int64_t>(plan->row_times.size()), fps_num, fps_den,
                                           capture_rate);
    if (total > 0 && !decode_past(total - 1)) return false;
    plan->audio.resize(static_cast<size_t>(total) * 2);
    return true;
}

std::vector<std::string> capture_encoders(video_container c) {
    if (c == video_container::webm) return {"libvpx-vp9", "libopus"};
    if (c == video_container::none) return {};
    return {"libx264", "aac"};
}

std::vector<std::string> capture_ffmpeg_arguments(const std::string& ffmpeg, video_container c, int32_t width,
                                                  int32_t height, int64_t fps_num, int64_t fps_den,
                                                  const std::string& wav, const std::string& output) {
    std::vector<std::string> args = {
        ffmpeg, "-hide_banner", "-nostats", "-loglevel", "error", "-y",
        "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", std::to_string(width) + "x" + std::to_string(height),
        "-framerate", std::to_string(fps_num) + "/" + std::to_string(fps_den), "-i", "pipe:0",
        "-i", wav, "-map", "0:v:0", "-map", "1:a:0"};
    // x264's veryfast at CRF 16: near-transparent for this picture at half the
    // encoder time of its medium preset, which decided a whole-show capture's length.
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p",
                                           "-c:a", "aac", "-b:a", "192k"};
    const std::vector<std::string> vp9 = {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-deadline", "good",
                                          "-cpu-used", "4", "-row-mt", "1", "-pix_fmt", "yuv420p",
                                          "-c:a", "libopus", "-b:a", "160k"};
    const std::vector<std::string>& codecs = c == video_container::webm ? vp9 : h264;
    args.insert(args.end(), codecs.begin(), codecs.end());
    // The index at the front, so that a player can start before the whole file is there.
    if (c == video_container::mp4 || c == video_container::mov) {
        args.push_back("-movflags");
        args.push_back("+faststart");
    }
    args.push_back("-metadata");
    args.push_back("title=raydemo");
    args.push_back(output);
    return args;
}

namespace {

// The row at which the script raises quit_flag: the show's last frame.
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

std::string size_text(int64_t bytes) {
    char text[32];
    if (bytes >= 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
    return text;
}

int64_t directory_bytes(const std::string& dir) {
    int64_t bytes = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        auto size = e.is_regular_file(ec) ? e.file_size(ec) : 0;
        if (!ec) bytes += static_cast<int64_t>(size);
    }
    return bytes;
}

bool writable_directory(const std::string& dir, std::string* error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        *error = "cannot create the directory \"" + dir + "\": " + ec.message();
        return false;
    }
    if (!fs::is_directory(dir, ec)) {
        *error = "\"" + dir + "\" is not a directory";
        return false;
    }
    if (access(dir.c_str(), W_OK) != 0) {
        *error = "cannot write into the directory \"" + dir + "\"";
        return false;
    }
    return true;
}

}  // namespace

std::string capture_progress_line(int64_t done, int64_t total, double elapsed_seconds, double frame_seconds) {
    double share = total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 0.0;
    double rate = frame_seconds > 0.0 ? static_cast<double>(done) / frame_seconds : 0.0;
    std::string left = "about ? left";
    if (done >= total) left = "done";
    else if (done > 0 && rate > 0.0) left = "about " + clock_text(static_cast<double>(total - done) / rate) + " left";
    char text[160];
    std::snprintf(text, sizeof text, "capture: frame %lld/%lld (%.1f%%), %.0f fps, %s elapsed, %s",
                  static_cast<long long>(done), static_cast<long long>(total), share, rate,
                  clock_text(elapsed_seconds).c_str(), left.c_str());
    return text;
}

std::string capture_summary_line(int64_t frames, int64_t fps_num, int64_t fps_den, double elapsed_seconds,
                                 const std::vector<capture_output>& outputs) {
    double shown = static_cast<double>(frames) * static_cast<double>(fps_den) / static_cast<double>(fps_num);
    long whole = static_cast<long>(shown);
    char rate[48];
    if (fps_den == 1)
        std::snprintf(rate, sizeof rate, "%lld", static_cast<long long>(fps_num));
    else
        std::snprintf(rate, sizeof rate, "%.3f", static_cast<double>(fps_num) / static_cast<double>(fps_den));
    char text[160];
    std::snprintf(text, sizeof text, "capture: %lld frames, %ld:%05.2f at %s fps, written in %s",
                  static_cast<long long>(frames), whole / 60, shown - static_cast<double>(whole / 60 * 60), rate,
                  clock_text(elapsed_seconds).c_str());
    std::string line = text;
    for (size_t i = 0; i < outputs.size(); ++i)
        line += (i ? ", " : ": ") + outputs[i].path + " (" + size_text(outputs[i].bytes) + ")";
    return line;
}

frame_capture::~frame_capture() {
    feed_.reset();
    encoder_.reset();  // a child still running is stopped
    dump_.reset();
    if (!temp_dir_.empty()) {
        std::error_code ec;
        fs::remove_all(temp_dir_, ec);
    }
}

void frame_capture::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
}

bool frame_capture::check_outputs() {
    if (!settings_.video.empty()) {
        container_ = container_of(settings_.video);
        if (container_ == video_container::none) {
            error_ = "cannot tell the format of \"" + settings_.video +
                     "\": use a name ending in .mp4, .mkv or .mov (H.264 + AAC) or .webm (VP9 + Opus)";
            return false;
        }
        // ffmpeg is there and has the encoders the container needs.
        std::string list, why;
        if (!ffmpeg_pipe::read_output({settings_.ffmpeg, "-hide_banner", "-loglevel", "error", "-encoders"}, &list,
                                      &why)) {
            error_ = why;
            return false;
        }
        std::vector<std::string> known;
        std::istringstream lines(list);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string flags, name;
            if (words >> flags >> name) known.push_back(name);
        }
        for (const std::string& e : capture_encoders(container_))
            if (std::find(known.begin(), known.end(), e) == known.end()) {
                error_ = settings_.ffmpeg + " has no " + e + " encoder, which \"" + settings_.video + "\" needs";
                return false;
            }
        std::error_code ec;
        fs::path target = fs::absolute(settings_.video, ec);
        if (fs::is_directory(target, ec)) {
            error_ = "\"" + settings_.video + "\" is a directory";
            return false;
        }
        if (!writable_directory(target.parent_path().string(), &error_)) return false;
        // Written beside the target and moved there at the end, so that a
        // capture that fails leaves no broken file.
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".raydemo-XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) {
            error_ = "cannot make a scratch directory beside \"" + settings_.video + "\"";
            return false;
        }
        temp_dir_ = name.data();
        video_temp_ = (fs::path(temp_dir_) / ("video" + target.extension().string())).string();
    }
    if (!settings_.dir.empty() && !writable_directory(settings_.dir, &error_)) return false;
    return true;
}

bool frame_capture::start_encoder() {
    const int32_t w = frame_width * settings_.scale, h = frame_height * settings_.scale;
    encoder_ = std::make_unique<ffmpeg_pipe>();
    if (!encoder_->start(capture_ffmpeg_arguments(settings_.ffmpeg, container_, w, h, settings_.fps_num,
                                                  settings_.fps_den, wav_path_, video_temp_),
                         true)) {
        error_ = encoder_->error();
        return false;
    }
    feed_ = std::make_unique<work_queue>(1, 4);
    return true;
}

bool frame_capture::open(const capture_settings& settings) {
    settings_ = settings;
    settings_.scale = std::max(1, settings_.scale);
    started_ = last_progress_ = std::chrono::steady_clock::now();
    tty_ = isatty(2) != 0;
    if (settings_.dir.empty() && settings_.video.empty()) {
        error_ = "nothing to capture into";
        return false;
    }
    if (!check_outputs()) return false;

    module_decoder decoder;
    if (!decoder.load(settings_.module_path.c_str())) {
        error_ = "cannot load the music \"" + settings_.module_path + "\" (" + decoder.error() +
                 "): a capture needs it for its clock and its audio";
        return false;
    }
    decoder.start(capture_rate);
    if (!plan_capture(decoder, settings_.fps_num, settings_.fps_den, settings_.max_frames, show_end_row(), &plan_,
                      &error_))
        return false;

    wav_path_ = !settings_.dir.empty() ? (fs::path(settings_.dir) / "audio.wav").string()
                                       : (fs::path(temp_dir_) / "audio.wav").string();
    wav_writer wav;
    if (!wav.open(wav_path_, capture_rate, 2) ||
        !wav.write(plan_.audio.data(), static_cast<int64_t>(plan_.audio.size() / 2)) || !wav.close()) {
        error_ = wav.error();
        return false;
    }
    plan_.audio = {};
    if (!settings_.dir.empty()) {
        dump_ = std::make_unique<frame_dump>();
        if (!dump_->open(settings_.dir, 1, settings_.scale, settings_.threads)) {
            error_ = dump_->error();
            return false;
        }
    }
    if (!settings_.video.empty() && !start_encoder()) return false;
    frames_started_ = std::chrono::steady_clock::now();
    return true;
}

bool frame_capture::next_row_time(float* t) {
    if (next_frame_ >= frames_planned()) return false;
    *t = plan_.row_times[static_cast<size_t>(next_frame_++)];
    return true;
}

int64_t frame_capture::frames_done() const {
    int64_t done = frames_queued_;
    if (dump_) done = std::min(done, dump_->frames_complete());
    if (feed_) done = std::min(done, feed_->jobs_done());
    return done;
}

bool frame_capture::frame(int64_t n, float row_time, const uint16_t* pixels) {
    if (dump_ && !dump_->frame(n, row_time, pixels)) {
        fail(dump_->error());
        return false;
    }
    if (feed_) {
        if (feed_->failed()) {
            fail(feed_->error());
            return false;
        }
        auto picture = std::make_shared<std::vector<uint16_t>>(pixels, pixels + frame_width * frame_height);
        feed_->push([this, picture](std::string* why) {
            std::vector<uint8_t> rgb = picture_rgb8(picture->data(), settings_.scale);
            if (encoder_->write(rgb.data(), rgb.size())) return true;
            *why = encoder_->error();
            return false;
        });
    }
    frames_queued_ = n + 1;
    progress(false);
    return true;
}

void frame_capture::progress(bool force) {
    if (!settings_.progress) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_progress_ < std::chrono::milliseconds(tty_ ? 250 : 5000)) return;
    last_progress_ = now;
    double elapsed = std::chrono::duration<double>(now - started_).count();
    double framing = std::chrono::duration<double>(now - frames_started_).count();
    std::string line = capture_progress_line(frames_done(), frames_planned(), elapsed, framing);
    if (tty_)
        std::fprintf(stderr, "\r%s   ", line.c_str());
    else
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

bool frame_capture::finish() {
    // The frames still queued, with the progress line going on.
    for (;;) {
        if (feed_ && !feed_->drained_within(250)) {
            progress(false);
            continue;
        }
        if (dump_ && !dump_->written_within(250)) {
            progress(false);
            continue;
        }
        break;
    }
    bool ok = error_.empty();
    if (dump_ && !dump_->finish()) {
        fail(dump_->error());
        ok = false;
    }
    if (feed_) {
        if (!feed_->drain()) {
            fail(feed_->error());
            ok = false;
        }
        feed_.reset();
        if (!encoder_->finish()) {
            fail(encoder_->error() + " while encoding \"" + settings_.video + "\"");
            ok = false;
        }
    }
    if (ok && frames_queued_ != frames_planned()) {
        fail("the show ended after " + std::to_string(frames_queued_) + " of " + std::to_string(frames_planned()) +
             " planned frames");
        ok = false;
    }
    std::error_code ec;
    if (ok && !settings_.video.empty()) {
        fs::rename(video_temp_, settings_.video, ec);
        if (ec) {
            fail("cannot move the video to \"" + settings_.video + "\": " + ec.message());
            ok = false;
        }
    }
    if (settings_.progress) {
        auto now = std::chrono::steady_clock::now();
        double elapsed = std::chrono::duration<double>(now - started_).count();
        double framing = std::chrono::duration<double>(now - frames_started_).count();
        std::string line = capture_progress_line(frames_done(), frames_planned(), elapsed, framing);
        std::fprintf(stderr, tty_ ? "\r%s   \n" : "%s\n", line.c_str());
        if (ok) {
            std::vector<capture_output> outputs;
            if (!settings_.video.empty())
                outputs.push_back({settings_.video, static_cast<int64_t>(fs::file_size(settings_.video, ec))});
            if (!settings_.dir.empty()) outputs.push_back({settings_.dir, directory_bytes(settings_.dir)});
            std::fprintf(stderr, "%s\n",
                         capture_summary_line(frames_queued_, settings_.fps_num, settings_.fps_den, elapsed, outputs)
                             .c_str());
        }
        std::fflush(stderr);
    }
    return ok;
}
