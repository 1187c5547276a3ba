#include "app/capture.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "engine/support/in_quotes.h"
#include "platform/system.h"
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

capture_timeline::capture_timeline(module_decoder& decoder, int64_t fps_num, int64_t fps_den, wav_writer* wav)
    : decoder_(decoder), fps_num_(fps_num), fps_den_(fps_den), wav_(wav), log_(std::make_unique<tick_log>()) {}

capture_timeline::~capture_timeline() = default;

// The part of the last tick below `end` that the WAV does not hold yet.
bool capture_timeline::write_tick_up_to(int64_t end, std::string* error) {
    if (!wav_) return true;
    const int64_t from = std::max(written_, tick_first_), to = std::min(end, decoded_end_);
    if (to <= from) return true;
    if (!wav_->write(tick_.data() + (from - tick_first_) * 2, to - from)) {
        *error = wav_->error();
        return false;
    }
    written_ = to;
    return true;
}

bool capture_timeline::decode_past(int64_t sample, std::string* error) {
    while (decoded_end_ <= sample) {
        // Every sample up to `sample` belongs to a frame of the capture: the
        // last tick goes into the WAV whole before the next one replaces it.
        if (!write_tick_up_to(decoded_end_, error)) return false;
        tick_entry t;
        const int16_t* samples = decoder_.next_tick(&t);
        if (t.samples <= 0) {
            *error = "the music decoder stopped";
            return false;
        }
        tick_log_append(*log_, t);
        tick_first_ = t.first_sample;
        decoded_end_ = t.first_sample + t.samples;
        if (wav_) tick_.assign(samples, samples + static_cast<size_t>(t.samples) * 2);
    }
    return true;
}

bool capture_timeline::next_frame(float* t, std::string* error) {
    const int64_t first = capture_samples_before(frames_, fps_num_, fps_den_, capture_rate);
    if (!decode_past(first, error)) return false;
    // The live clock's rule (platform sound): a position that is not after
    // the last one leaves the clock where it is.
    const uint32_t heard = tick_log_position(*log_, first, 256);
    if (music_position_after(heard, position_)) position_ = heard;
    *t = row_time_from_position(position_);
    ++frames_;
    return true;
}

bool capture_timeline::complete_audio(std::string* error) {
    const int64_t total = capture_samples_before(frames_, fps_num_, fps_den_, capture_rate);
    if (total > 0 && !decode_past(total - 1, error)) return false;
    return write_tick_up_to(total, error);
}

bool plan_capture(module_decoder& decoder, int64_t fps_num, int64_t fps_den, int64_t max_frames, float end_row,
                  wav_writer& wav, int64_t* frames, std::string* error) {
    *frames = 0;
    if (fps_num <= 0 || fps_den <= 0) {
        *error = "the frame rate must be above 0";
        return false;
    }
    if (max_frames <= 0 && !(end_row > 0.0f)) {
        *error = "the show has no end; give --capture-frames";
        return false;
    }
    capture_timeline timeline(decoder, fps_num, fps_den, &wav);
    for (;;) {
        if (max_frames > 0 && timeline.frames() >= max_frames) break;
        if (stop_requested()) {
            *error = "stopped before the first frame";
            return false;
        }
        if (max_frames <= 0 &&
            capture_samples_before(timeline.frames() + 1, fps_num, fps_den, capture_rate) > wav_max_frames(2)) {
            *error = "the show does not reach its end within the audio a WAV file can hold; give --capture-frames";
            return false;
        }
        float t = 0.0f;
        if (!timeline.next_frame(&t, error)) return false;
        // The script's quit event fires in the first frame whose row_time has
        // reached its row, and that frame is the show's last.
        if (end_row > 0.0f && t >= end_row) break;
    }
    if (!timeline.complete_audio(error)) return false;
    *frames = timeline.frames();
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
    // Small frames give x264's frame threads too little to do each: two of
    // them encode the 320 x 200 show faster than one a core, and the same
    // bytes on every machine.
    if (c != video_container::webm && static_cast<int64_t>(width) * height <= 640 * 400) {
        args.push_back("-threads");
        args.push_back("2");
    }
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
        if (e.target == static_cast<intptr_t>(offsetof(show_record, quit_flag))) return e.start;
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
        *error = "cannot create the directory " + in_quotes(dir) + ": " + ec.message();
        return false;
    }
    if (!fs::is_directory(dir, ec)) {
        *error = in_quotes(dir) + " is not a directory";
        return false;
    }
    if (access(dir.c_str(), W_OK) != 0) {
        *error = "cannot write into the directory " + in_quotes(dir);
        return false;
    }
    return true;
}

// Scratch folders `prefix`PID in `dir` whose process has ended: what a capture
// killed outright (SIGKILL) left behind.
void clear_abandoned_scratch(const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string number = name.substr(prefix.size());
        if (number.size() > 9 || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(number));
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running
        std::error_code type;
        if (e.is_directory(type) && !e.is_symlink(type)) fs::remove_all(e.path(), type);
    }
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

namespace {

// A name as it is when nothing in it needs escaping, else quoted and escaped.
std::string plain_or_quoted(const std::string& name) {
    std::string q = in_quotes(name);
    return q == "\"" + name + "\"" ? name : q;
}

}  // namespace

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
        line += (i ? ", " : ": ") + plain_or_quoted(outputs[i].path) + " (" + size_text(outputs[i].bytes) + ")";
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
            error_ = unknown_container_text(settings_.video);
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
                error_ = settings_.ffmpeg + " has no " + e + " encoder, which " + in_quotes(settings_.video) + " needs";
                return false;
            }
        std::error_code ec;
        fs::path target = fs::absolute(settings_.video, ec);
        if (fs::is_directory(target, ec)) {
            error_ = in_quotes(settings_.video) + " is a directory";
            return false;
        }
        if (!writable_directory(target.parent_path().string(), &error_)) return false;
        // Written beside the target and moved there at the end, so that a
        // capture that fails leaves no broken file. The scratch folder is named
        // after this process, so that a later run clears one whose capture was
        // killed outright.
        const std::string scratch = "." + target.filename().string() + ".raydemo-";
        clear_abandoned_scratch(target.parent_path(), scratch);
        temp_dir_ = (target.parent_path() / (scratch + std::to_string(getpid()))).string();
        fs::remove_all(temp_dir_, ec);  // an earlier process of this number is gone
        if (::mkdir(temp_dir_.c_str(), 0700) != 0) {
            temp_dir_.clear();
            error_ = "cannot make a scratch directory beside " + in_quotes(settings_.video);
            return false;
        }
        video_temp_ = (fs::path(temp_dir_) / ("video" + target.extension().string())).string();
    }
    if (!settings_.dir.empty() && !writable_directory(settings_.dir, &error_)) return false;
    return true;
}

bool frame_capture::start_encoder() {
    const int32_t w = settings_.width * settings_.scale, h = settings_.height * settings_.scale;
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

    decoder_ = std::make_unique<module_decoder>();
    if (!decoder_->load(settings_.module_path.c_str())) {
        error_ = "cannot load the music " + in_quotes(settings_.module_path) + " (" + decoder_->error() +
                 "): a capture needs it for its clock and its audio";
        abandon();
        return false;
    }

    // The whole music, once: the number of frames, and the audio into the WAV
    // as it is decoded.
    {
        const std::string path = !settings_.dir.empty() ? (fs::path(settings_.dir) / "audio.wav").string()
                                                        : (fs::path(temp_dir_) / "audio.wav").string();
        wav_writer wav;
        if (!wav.open(path, capture_rate, 2)) {
            error_ = wav.error();
            abandon();
            return false;
        }
        wav_path_ = path;  // made here: taken back if start-up fails
        decoder_->start(capture_rate);
        bool ok = plan_capture(*decoder_, settings_.fps_num, settings_.fps_den, settings_.max_frames, show_end_row(),
                               wav, &frames_planned_, &error_);
        if (!wav.close() && ok) {
            error_ = wav.error();
            ok = false;
        }
        if (!ok) {
            abandon();
            return false;
        }
    }
    // The frames' row times on a second pass over the same music.
    decoder_->start(capture_rate);
    clock_ = std::make_unique<capture_timeline>(*decoder_, settings_.fps_num, settings_.fps_den, nullptr);

    if (!settings_.dir.empty()) {
        auto dump = std::make_unique<frame_dump>();
        if (!dump->open(settings_.dir, 1, settings_.scale, settings_.threads)) {
            error_ = dump->error();
            abandon();
            return false;
        }
        dump_ = std::move(dump);
    }
    if (!settings_.video.empty() && !start_encoder()) {
        abandon();
        return false;
    }
    frames_started_ = std::chrono::steady_clock::now();
    return true;
}

void frame_capture::abandon() {
    feed_.reset();
    encoder_.reset();
    const bool dumped = dump_ != nullptr;
    dump_.reset();
    std::error_code ec;
    if (!settings_.dir.empty()) {
        if (!wav_path_.empty()) fs::remove(wav_path_, ec);
        if (dumped) fs::remove(fs::path(settings_.dir) / "rows.txt", ec);
    }
    if (!temp_dir_.empty()) fs::remove_all(temp_dir_, ec);
    temp_dir_.clear();
}

bool frame_capture::next_row_time(float* t) {
    if (next_frame_ >= frames_planned_ || !clock_) return false;
    std::string why;
    if (!clock_->next_frame(t, &why)) {
        fail(why);
        return false;
    }
    ++next_frame_;
    return true;
}

int64_t frame_capture::frames_done() const {
    int64_t done = frames_queued_;
    if (dump_) done = std::min(done, dump_->frames_complete());
    if (feed_) done = std::min(done, feed_->jobs_done());
    return done;
}

bool frame_capture::frame(int64_t n, float row_time, const picture& p) {
    if (p.width != settings_.width || p.height != settings_.height) {
        fail("frame " + std::to_string(n) + " is " + std::to_string(p.width) + " x " + std::to_string(p.height) +
             ", the capture " + std::to_string(settings_.width) + " x " + std::to_string(settings_.height));
        return false;
    }
    if (dump_ && !dump_->frame(n, row_time, p)) {
        fail(dump_->error());
        return false;
    }
    if (feed_) {
        if (feed_->failed()) {
            fail(feed_->error());
            return false;
        }
        auto copy = std::make_shared<const picture_copy>(p);
        feed_->push([this, copy](std::string* why) {
            std::vector<uint8_t> rgb = picture_rgb8(copy->view(), settings_.scale);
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
    // After a stop signal the video is not kept: ffmpeg need not encode the rest.
    const bool stopped = stop_requested();
    if (stopped && encoder_) encoder_->stop();
    wait_for_queued_frames();
    bool ok = error_.empty() && !stopped;
    ok = finish_frames(stopped) && ok;
    const bool cut_short = frames_queued_ != frames_planned_;
    if (stopped) {
        say_stopped();
    } else if (ok && cut_short) {
        fail("the show ended after " + std::to_string(frames_queued_) + " of " + std::to_string(frames_planned_) +
             " planned frames");
        ok = false;
    }
    if (cut_short && !cut_audio()) ok = false;
    if (ok && !move_video_into_place()) ok = false;
    remove_scratch();
    print_closing_lines(ok);
    return ok;
}

// The frames still queued for their PNGs and for ffmpeg, with the progress
// line going on.
void frame_capture::wait_for_queued_frames() {
    for (;;) {
        if (feed_ && !feed_->drained_within(250)) {
            progress(false);
            continue;
        }
        if (dump_ && !dump_->written_within(250)) {
            progress(false);
            continue;
        }
        return;
    }
}

// The PNGs and rows.txt complete, ffmpeg fed and finished. False if one of
// them failed (a stopped capture's encoder is not asked).
bool frame_capture::finish_frames(bool stopped) {
    bool ok = true;
    if (dump_ && !dump_->finish()) {
        fail(dump_->error());
        ok = false;
    }
    if (!feed_) return ok;
    const bool fed = feed_->drain();
    feed_.reset();
    const bool encoded = encoder_->finish();
    if (stopped) return ok;
    if (!fed) {
        fail(encoder_->error().empty() ? std::string("cannot feed ffmpeg") : encoder_->error());
        return false;
    }
    if (!encoded) {
        fail(encoder_->error() + " while encoding " + in_quotes(settings_.video));
        return false;
    }
    return ok;
}

void frame_capture::say_stopped() {
    error_ = "capture stopped after " + std::to_string(frames_queued_) + " of " + std::to_string(frames_planned_) +
             " frames";
    if (!settings_.dir.empty()) error_ += "; " + in_quotes(settings_.dir) + " holds them with their audio";
    if (!settings_.video.empty()) error_ += "; no video was written";
}

// The audio of a capture cut short ends with its last frame, so that the
// folder holds a capture of that many frames.
bool frame_capture::cut_audio() {
    if (settings_.dir.empty()) return true;
    std::string why;
    if (wav_cut(wav_path_, 2, capture_samples_before(frames_queued_, settings_.fps_num, settings_.fps_den, capture_rate),
                &why))
        return true;
    fail(why);
    return false;
}

// The finished video from beside its target to its name.
bool frame_capture::move_video_into_place() {
    if (settings_.video.empty()) return true;
    std::error_code ec;
    fs::rename(video_temp_, settings_.video, ec);
    if (!ec) return true;
    fail("cannot move the video to " + in_quotes(settings_.video) + ": " + ec.message());
    return false;
}

void frame_capture::remove_scratch() {
    if (temp_dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(temp_dir_, ec);
    temp_dir_.clear();
}

// The last progress line and, for a capture made, the summary.
void frame_capture::print_closing_lines(bool ok) {
    if (!settings_.progress) return;
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - started_).count();
    double framing = std::chrono::duration<double>(now - frames_started_).count();
    std::string line = capture_progress_line(frames_done(), frames_planned(), elapsed, framing);
    std::fprintf(stderr, tty_ ? "\r%s   \n" : "%s\n", line.c_str());
    if (ok) {
        std::error_code ec;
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
