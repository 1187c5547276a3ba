#include "app/capture.h"

#include <fcntl.h>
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
        if (decoder_.failed()) {
            *error = decoder_.error();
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
                  wav_writer* wav, int64_t* frames, std::string* error) {
    *frames = 0;
    if (fps_num <= 0 || fps_den <= 0) {
        *error = "the frame rate must be above 0";
        return false;
    }
    if (max_frames <= 0 && !(end_row > 0.0f)) {
        *error = "the show has no end; give --capture-frames";
        return false;
    }
    capture_timeline timeline(decoder, fps_num, fps_den, wav);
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

bool write_capture_audio(module_decoder& decoder, int64_t fps_num, int64_t fps_den, int64_t frames, wav_writer& wav,
                         std::string* error) {
    capture_timeline timeline(decoder, fps_num, fps_den, &wav);
    while (timeline.frames() < frames) {
        if (stop_requested()) {
            *error = "stopped before the first frame";
            return false;
        }
        float t = 0.0f;
        if (!timeline.next_frame(&t, error)) return false;
    }
    return timeline.complete_audio(error);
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
        // "file:": a name is never read as a protocol or URL ("2026-12-21T12:30/audio.wav").
        "-i", "file:" + wav, "-map", "0:v:0", "-map", "1:a:0"};
    // x264's veryfast at CRF 16: near-transparent for this picture at half the
    // encoder time of its medium preset, which decided a whole-show capture's length.
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p",
                                           "-c:a", "aac", "-b:a", "192k"};
    const std::vector<std::string> vp9 = {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-deadline", "good",
                                          "-cpu-used", "4", "-row-mt", "1", "-pix_fmt", "yuv420p",
                                          "-c:a", "libopus", "-b:a", "160k"};
    const std::vector<std::string>& codecs = c == video_container::webm ? vp9 : h264;
    args.insert(args.end(), codecs.begin(), codecs.end());
    // BT.709 at limited range, converted so and tagged so: what players assume
    // of HD video, and what shows the PNGs' colours (the converter's own
    // default, BT.601 untagged, shows them shifted).
    const std::vector<std::string> colour = {"-vf", "scale=out_color_matrix=bt709:out_range=tv",
                                             "-colorspace", "bt709", "-color_primaries", "bt709",
                                             "-color_trc", "bt709", "-color_range", "tv"};
    args.insert(args.end(), colour.begin(), colour.end());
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
    // The container from the extension of the name the user gave (the file
    // ffmpeg writes may have none).
    args.push_back("-f");
    args.push_back(c == video_container::webm ? "webm" : c == video_container::mkv ? "matroska"
                   : c == video_container::mov ? "mov" : "mp4");
    args.push_back("file:" + output);
    return args;
}

namespace {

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

// An earlier capture's files in a folder: its frames, rows.txt, audio.wav.
bool capture_file_name(const std::string& name) {
    if (name == "rows.txt" || name == "audio.wav") return true;
    return name.size() >= 15 && name.compare(0, 6, "frame_") == 0 && name.compare(name.size() - 4, 4, ".png") == 0 &&
           name.find_first_not_of("0123456789", 6) == name.size() - 4;
}

std::vector<std::string> capture_files_in(const output_folder& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder.path(), ec)) {
        std::string name = e.path().filename().string();
        if (capture_file_name(name)) names.push_back(name);
    }
    // The frames first, for the message that names one.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return (a[0] == 'f') != (b[0] == 'f') ? a[0] == 'f' : a < b;
    });
    return names;
}

// "show.partial.mp4" for "show.mp4": where a stopped capture keeps what was encoded.
std::string partial_name(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name + ".partial" : name.substr(0, dot) + ".partial" + name.substr(dot);
}

std::string file_name_of(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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
}

void frame_capture::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
}

// --capture DIR: made if missing (never its parent), locked while this run
// writes it, and refused when it holds an earlier capture unless --force,
// which clears that capture's files.
bool frame_capture::check_capture_folder() {
    folder_ = std::make_unique<output_folder>();
    if (!folder_->open(settings_.dir, true, true, &error_)) return false;
    std::vector<std::string> earlier = capture_files_in(*folder_);
    for (const std::string& name : earlier) {
        error_ = replace_refusal(*folder_, name);
        if (!error_.empty()) return false;
    }
    if (!earlier.empty() && !settings_.force) {
        refused_ = true;
        error_ = "\"" + settings_.dir + "\" holds an earlier capture (" + earlier.front() +
                 (earlier.size() > 1 ? " and " + std::to_string(earlier.size() - 1) + " more" : std::string()) +
                 "); give --force (-y) to replace it, or another folder";
        return false;
    }
    for (const std::string& name : earlier) ::unlinkat(folder_->fd(), name.c_str(), 0);
    clear_abandoned_staging(*folder_);
    return true;
}

bool frame_capture::check_outputs() {
    // The folder first: the video may go into it.
    if (!settings_.dir.empty() && !check_capture_folder()) return false;
    if (!settings_.video.empty()) {
        container_ = container_of(settings_.video);
        if (container_ == video_container::none) {
            error_ = unknown_container_text(settings_.video);
            return false;
        }
        // The folder must be there: a missing one is a typing error, never made.
        video_folder_ = std::make_unique<output_folder>();
        const std::string name = file_name_of(settings_.video);
        if (!video_folder_->open(folder_of(settings_.video), false, false, &error_)) return false;
        struct stat st {};
        if (fstatat(video_folder_->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) {
                error_ = "\"" + settings_.video + "\" is a directory";
                return false;
            }
            error_ = replace_refusal(*video_folder_, name);
            if (!error_.empty()) return false;
            if (!settings_.force) {
                refused_ = true;
                error_ = "\"" + settings_.video + "\" exists; give --force (-y) to replace it";
                return false;
            }
        }
        error_ = replace_refusal(*video_folder_, partial_name(name));
        if (!error_.empty()) return false;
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
            std::string flags, word;
            if (words >> flags >> word) known.push_back(word);
        }
        for (const std::string& e : capture_encoders(container_))
            if (std::find(known.begin(), known.end(), e) == known.end()) {
                error_ = settings_.ffmpeg + " has no " + e + " encoder, which " + in_quotes(settings_.video) + " needs";
                return false;
            }
        clear_abandoned_staging(*video_folder_);
        // Made where no name points to it, and put in place when ffmpeg has
        // finished: a capture that fails or is killed leaves no broken file.
        if (!video_file_.begin(*video_folder_, name, &error_)) return false;
    }
    return true;
}

bool frame_capture::start_encoder() {
    const int32_t w = settings_.width * settings_.scale, h = settings_.height * settings_.scale;
    encoder_ = std::make_unique<ffmpeg_pipe>();
    if (!encoder_->start(capture_ffmpeg_arguments(settings_.ffmpeg, container_, w, h, settings_.fps_num,
                                                  settings_.fps_den, wav_path_, video_file_.path_for_children()),
                         true)) {
        error_ = encoder_->error();
        return false;
    }
    feed_ = std::make_unique<work_queue>(1, 4);
    return true;
}

// The planned frames' audio into the WAV: in the capture folder (audio.wav,
// put in place at the end) or beside the video, where ffmpeg reads it.
bool frame_capture::write_audio() {
    output_folder& folder = folder_ ? *folder_ : *video_folder_;
    if (!wav_file_.begin(folder, "audio.wav", &error_)) return false;
    wav_path_ = wav_file_.path_for_children();
    wav_writer wav;
    if (!wav.open(wav_path_, capture_rate, 2, folder.shown("audio.wav"))) {
        error_ = wav.error();
        return false;
    }
    decoder_->start(capture_rate);
    bool ok = write_capture_audio(*decoder_, settings_.fps_num, settings_.fps_den, frames_planned_, wav, &error_);
    if (!wav.close() && ok) {
        error_ = wav.error();
        ok = false;
    }
    return ok;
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
    if (!check_outputs()) {
        abandon();
        return false;
    }

    decoder_ = std::make_unique<module_decoder>();
    if (!decoder_->load(settings_.module_path.c_str())) {
        error_ = "cannot load the music " + in_quotes(settings_.module_path) + " (" + decoder_->error() +
                 "): a capture needs it for its clock and its audio";
        abandon();
        return false;
    }
    // The whole music, three times: the number of frames (before a byte is
    // written, so that a show that never ends within what a WAV holds costs
    // no disk), the audio into the WAV, and the frames' row times as they
    // are rendered.
    decoder_->start(capture_rate);
    if (!plan_capture(*decoder_, settings_.fps_num, settings_.fps_den, settings_.max_frames, show_end_row(), nullptr,
                      &frames_planned_, &error_) ||
        !write_audio()) {
        abandon();
        return false;
    }
    decoder_->start(capture_rate);
    clock_ = std::make_unique<capture_timeline>(*decoder_, settings_.fps_num, settings_.fps_den, nullptr);

    if (folder_) {
        auto dump = std::make_unique<frame_dump>();
        if (!dump->open_in(*folder_, 1, settings_.scale, settings_.threads)) {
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
    if (dump_) dump_->finish();
    dump_.reset();
    wav_file_.discard();
    video_file_.discard();
    if (folder_) folder_->remove_if_made_and_empty();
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
    if (feed_) done = std::min(done, frames_fed_.load());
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
        const bool queued = feed_->push([this, copy](std::string* why) {
            std::vector<uint8_t> rgb = picture_rgb8(copy->view(), settings_.scale);
            if (!encoder_->write(rgb.data(), rgb.size())) {
                *why = encoder_->error();
                return false;
            }
            ++frames_fed_;
            return true;
        });
        if (!queued) return true;  // a stop signal: the clock ends the show before the next frame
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

// The queued PNGs, with the progress line going on (they never wait on anything outside).
void frame_capture::wait_for_pngs() {
    while (dump_ && !dump_->written_within(250)) progress(false);
}

// The video's end: ffmpeg gets the rest of the frames and then the end of its
// input (feed_rest), the audio it reads is cut to the frames after a stop,
// ffmpeg finishes, and the file is put in place (keep_video): under its name
// when the capture is complete, as NAME.partial.EXT when a stop signal cut it
// short.
bool frame_capture::finish_video(bool stopped, int64_t* frames_in_video) {
    *frames_in_video = 0;
    bool fed_all = false;
    const bool abandoned = feed_rest(&fed_all);
    stopped = stopped || stop_requested();
    const int64_t frames = frames_fed_.load();
    if (!abandoned && stopped && frames > 0) {
        // Stopped: the audio ffmpeg reads ends with the last frame it got.
        std::string why;
        wav_cut(wav_path_, 2, capture_samples_before(frames, settings_.fps_num, settings_.fps_den, capture_rate), &why);
        std::fprintf(stderr, "%scapture: stopping; finishing the video of the %lld frames encoded (%s again drops it)\n",
                     tty_ ? "\n" : "", static_cast<long long>(frames), stop_signal() == SIGINT ? "Ctrl+C" : "the signal");
    }
    const bool encoded = encoder_->finish(stopped ? 60.0 : -1.0, [] { return stop_signals_received() > 1; });
    if (abandoned || (stopped && frames == 0)) return false;
    if (!keep_video(stopped, fed_all, encoded)) return false;
    *frames_in_video = frames;
    return true;
}

// The frames still queued for ffmpeg, with the progress line going on, then
// the end of its input; *fed_all if every frame went in. After a stop, an
// encoder that takes no frames for 5 s (stopped itself, or stuck), or a
// second stop signal, is given up, and so is its file: true then.
bool frame_capture::feed_rest(bool* fed_all) {
    int64_t seen = -1;
    auto last_change = std::chrono::steady_clock::now();
    bool abandoned = false;
    while (!feed_->drained_within(250)) {
        progress(false);
        const int64_t fed = frames_fed_.load();
        const auto now = std::chrono::steady_clock::now();
        if (fed != seen) {
            seen = fed;
            last_change = now;
        }
        if (stop_requested() && (stop_signals_received() > 1 || now - last_change > std::chrono::seconds(5))) {
            encoder_->stop();  // the feed's write fails at once
            abandoned = true;
        }
    }
    *fed_all = feed_->drain();
    feed_.reset();
    return abandoned;
}

// The encoded video's file in place, or false after saying why it is not.
bool frame_capture::keep_video(bool stopped, bool fed_all, bool encoded) {
    if (!stopped && !fed_all) {
        fail(encoder_->error().empty() ? std::string("cannot feed ffmpeg") : encoder_->error());
        return false;
    }
    if (!encoded) {
        if (!stopped) fail(encoder_->error() + " while encoding \"" + settings_.video + "\"");
        return false;
    }
    std::string why;
    const std::string name = file_name_of(settings_.video);
    if (!video_file_.commit(&why, stopped ? partial_name(name) : "")) {
        fail(why);
        return false;
    }
    return true;
}

bool frame_capture::finish() {
    bool stopped = stop_requested();
    // The frames still queued for their PNGs, then the video.
    wait_for_pngs();
    bool ok = error_.empty() && !stopped;
    if (dump_ && !dump_->finish()) {
        fail(dump_->error());
        ok = false;
    }
    int64_t frames = dump_ ? dump_->frames_complete() : frames_queued_;
    int64_t in_video = 0;
    bool video_kept = false;
    if (feed_) {
        video_kept = finish_video(stopped, &in_video);
        stopped = stopped || stop_requested();
        if (!video_kept) ok = false;
        if (dump_ && video_kept && in_video < frames) {
            // The folder holds the frames the video holds, no more.
            dump_->keep_first(in_video);
            frames = in_video;
        }
    }
    ok = ok && !stopped;
    if (ok && frames != frames_planned_) {
        fail("the show ended after " + std::to_string(frames) + " of " + std::to_string(frames_planned_) +
             " planned frames");
        ok = false;
    }
    const bool folder_kept = finish_folder(frames, &ok);
    say_what_is_kept(stopped, ok, folder_kept, frames, video_kept, in_video);
    print_closing_lines(ok);
    return ok;
}

// The folder: the frames listed in rows.txt with exactly their audio, or,
// without a frame, nothing. True if it is kept; a failure clears *ok.
bool frame_capture::finish_folder(int64_t frames, bool* ok) {
    if (!folder_) return false;
    bool kept = false;
    std::string why;
    if (frames > 0 && frames < frames_planned_ &&
        !wav_cut(wav_path_, 2, capture_samples_before(frames, settings_.fps_num, settings_.fps_den, capture_rate),
                 &why)) {
        fail("cannot cut \"" + folder_->shown("audio.wav") + "\" to the frames written");
        *ok = false;
    } else if (frames > 0 && !wav_file_.commit(&why)) {
        fail(why);
        *ok = false;
    } else {
        kept = frames > 0;
    }
    if (!kept) {
        if (dump_) dump_->keep_first(0);
        ::unlinkat(folder_->fd(), "rows.txt", 0);
        folder_->remove_if_made_and_empty();
    }
    return kept;
}

// A stopped or failed capture's reason says what it left.
void frame_capture::say_what_is_kept(bool stopped, bool ok, bool folder_kept, int64_t frames, bool video_kept,
                                     int64_t in_video) {
    if (stopped) {
        error_ = "capture stopped after " + std::to_string(frames_queued_) + " of " + std::to_string(frames_planned_) +
                 " frames";
        if (folder_kept) error_ += "; " + in_quotes(settings_.dir) + " holds " + std::to_string(frames) + " with their audio";
        if (!settings_.video.empty())
            error_ += video_kept ? "; the video of " + std::to_string(in_video) + " frames is " +
                                       in_quotes(video_folder_->shown(partial_name(file_name_of(settings_.video))))
                                 : "; no video was kept";
    } else if (!ok && folder_kept) {
        error_ += " (" + in_quotes(settings_.dir) + " holds the " + std::to_string(frames) + " frames before it, with their audio)";
    }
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
        std::vector<capture_output> outputs;
        struct stat st {};
        if (!settings_.video.empty() && ::fstat(video_file_.fd(), &st) == 0)
            outputs.push_back({settings_.video, static_cast<int64_t>(st.st_size)});
        if (!settings_.dir.empty()) outputs.push_back({settings_.dir, directory_bytes(settings_.dir)});
        std::fprintf(stderr, "%s\n",
                     capture_summary_line(frames_queued_, settings_.fps_num, settings_.fps_den, elapsed, outputs)
                         .c_str());
    }
    std::fflush(stderr);
}
