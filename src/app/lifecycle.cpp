#include "app/lifecycle.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/benchmark.h"
#include "app/capture.h"
#include "app/data_lookup.h"
#include "app/frame_buffer.h"
#include "app/frame_dump.h"
#include "app/frame_loop.h"
#include "app/music_clock.h"
#include "app/options.h"
#include "app/run_limits.h"
#include "app/run_report.h"
#include "app/user_dirs.h"
#include "app/video/videowin.h"
#include "app/viewer_session.h"
#include "app/viewer_state.h"
#include "app/work_queue.h"
#include "engine/support/hirestimer.h"
#include "engine/support/in_quotes.h"
#include "engine/support/logfile.h"
#include "engine/texture/texture.h"
#include "platform/input_file.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "show/show_script.h"
#include "show/show_state.h"

bool read_data_file(const char* path, uint8_t* buffer, int32_t size, std::string* reason) {
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::string why;
    if (read_regular_file(path, buffer, size, &why) >= 0) return true;  // a short file leaves the rest zero
    std::memset(buffer, 0, static_cast<size_t>(size));                   // nothing half-read
    if (reason) *reason = why;
    return false;
}

namespace {

// What start-up reads from the data files: the mask and the two texture
// sources, zero where a file is short.
struct data_sources {
    uint8_t mask_data[mask_bytes]{};
    uint8_t clif_source[texture_source_bytes]{};
    uint8_t worms_source[texture_source_bytes]{};
};

// The textures made from them, which the show's materials point at.
struct show_textures {
    texture clif_texture;
    texture worms_texture;
};

std::string data_path(const std::string& dir, const char* name) {
    return dir.empty() ? std::string(name) : dir + "/" + name;
}

std::string directory_name(const std::string& data_dir) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(data_dir.empty() ? "." : data_dir, ec);
    return ec ? (data_dir.empty() ? std::string(".") : data_dir) : dir.lexically_normal().string();
}

// The terminal's line beside the start question, which asks it in few words.
void explain_question(const program_options& o) {
    std::string config = shown_path(o.config_file.empty() ? default_config_path() : o.config_file);
    std::fprintf(stderr,
                 "raydemo: \"semmosta?\" asks: full screen (Yes) or a window (No)? --fullscreen or --windowed "
                 "skip it, and so does \"fullscreen = true\" or \"windowed = true\" in %s\n",
                 config.empty() ? "~/.config/raydemo/raydemo.conf" : in_quotes(config).c_str());
}

// F12's folder: --screenshot-dir, else the pictures folder's raydemo/, else the working directory.
std::string screenshot_dir(const program_options& o) {
    if (!o.screenshot_dir.empty()) return o.screenshot_dir;
    std::string pictures = pictures_dir();
    return pictures.empty() ? std::string() : pictures + "/raydemo";
}

// Whatever loop draws frames from it: after a stop signal the show ends
// before the next frame, as when a clock runs out.
class stoppable_clock final : public show_clock {
public:
    explicit stoppable_clock(show_clock& inner) : inner_(inner) {}
    bool next_row_time(float* t) override { return !stop_requested() && inner_.next_row_time(t); }
    void restart() override { inner_.restart(); }
    void set_paused(bool paused) override { inner_.set_paused(paused); }
    double seek(double row) override { return inner_.seek(row); }

private:
    show_clock& inner_;
};

// The program's parts, each undone by its owner's destructor. The owners are
// members of program_run in the reverse of the shutdown order, so that one
// teardown path, whichever step the run stopped at, undoes what was done:
// the sound freed, the cursor shown again, the log closed with its last line,
// the timer destroyed, the video output freed.

// The log: closed with its last line, unless the run ends as if killed.
class log_owner {
public:
    log_owner(std::FILE* file, const hirestimer* timer) : log_(file, timer) {}
    ~log_owner() {
        if (last_line_) log_.close();
    }
    log_owner(const log_owner&) = delete;
    log_owner& operator=(const log_owner&) = delete;
    logfile* get() { return &log_; }
    // The sound failure: the file is closed as it stands, without its last line.
    void end_without_last_line() { last_line_ = false; }

private:
    logfile log_;
    bool last_line_ = true;
};

// The cursor, hidden in full screen and shown again at shutdown.
class cursor_owner {
public:
    ~cursor_owner() {
        if (hidden_by_) hidden_by_->show_cursor(true);
    }
    void hide(system_services& sys) {
        sys.show_cursor(false);
        hidden_by_ = &sys;
    }
    // The sound failure: the program ends at once and leaves it.
    void leave_hidden() { hidden_by_ = nullptr; }

private:
    system_services* hidden_by_ = nullptr;
};

// The sound device, freed at shutdown once initialised.
class sound_owner {
public:
    ~sound_owner() {
        if (sound_) sound_->free();
    }
    bool init(sound_system& sound) {
        if (!sound.init(44100)) return false;
        sound_ = &sound;
        return true;
    }

private:
    sound_system* sound_ = nullptr;
};

// One run of the program, its start-up in the design's order of steps.
class program_run {
public:
    program_run(const program_options& options, const program_platform& platform)
        : options_(options), platform_(platform), sys_(*platform.sys),
          headless_(options.mode() != run_mode::live) {}
    ~program_run() { on_display_lost(nullptr); }
    program_run(const program_run&) = delete;
    program_run& operator=(const program_run&) = delete;
    int run();

private:
    bool find_data_dir();
    bool check_memory();
    bool open_dump();
    void ask_display_mode();  // 1
    void create_timer();      // 2
    void create_log();        // 3
    bool open_video();        // 4, and the picture's size
    bool read_data_files();   // 5
    void hide_cursor();       // 6
    bool init_sound();        // 7
    void start_music();       // 8 to 12
    int play_show();          // 13; the teardown (14 to 18) is the owners', the exit code (19) is returned
    int open_capture(frame_capture& capture, int32_t width, int32_t height);
    viewer_session::setup viewer_setup(show_clock& clock, const std::string& shot_dir);
    void choose_frame_path(frame_loop_io& io, int32_t width, int32_t height) const;
    void report_rows(const virtual_row_clock& rows, bool dumping, const benchmark_sink& bench,
                     const frame_loop_io& io, int32_t width, int32_t height, double seconds) const;
    void keep_viewer_state(const viewer_session& viewer);

    const program_options& options_;
    const program_platform& platform_;
    system_services& sys_;
    const bool headless_;

    // The parts, in the reverse of the shutdown order.
    std::optional<videowin> video_pointer;
    std::optional<hirestimer> timer_pointer;
    std::optional<log_owner> log_pointer;
    cursor_owner cursor_;
    sound_owner sound_;

    viewer_memory memory_;  // where the window and the volume were left last time
    std::string memory_path_;
    int32_t fullscreen_flag = 0;
    surface screen_surface = {0, 0, 0, nullptr, nullptr};
    window_message message_record = {window_message_code::none, 0};
    uint32_t music_handle = 0;
    frame_dump dump_;
    data_location data_;
    std::string module_path_;
    std::unique_ptr<data_sources> sources_ = std::make_unique<data_sources>();
    std::unique_ptr<show_textures> textures_ = std::make_unique<show_textures>();
};

int program_run::run() {
    // The data first: without it nothing is written anywhere.
    if (!find_data_dir()) return 1;
    if (!check_memory()) return 1;
    if (!open_dump()) return 1;
    ask_display_mode();
    if (stop_requested()) return 0;  // while the question was up
    create_timer();
    create_log();
    if (!open_video()) return 1;
    if (!read_data_files()) return 1;
    hide_cursor();
    if (!init_sound()) return 1;
    start_music();
    return play_show();
}

bool program_run::open_dump() {
    if (options_.dump_dir.empty() || dump_.open(options_.dump_dir, options_.every)) return true;
    std::fprintf(stderr, "raydemo: --dump: %s\n", dump_.error().c_str());
    return false;
}

bool program_run::find_data_dir() {
    const char* environment_data = std::getenv("RAYDEMO_DATA");
    const std::vector<std::string> installed = installed_data_dirs();
    const std::string beside = beside_program_data_dir();
    data_ = find_data(options_.data_dir, environment_data ? environment_data : "", installed, beside);
    if (data_.source != data_source::none) return true;
    std::fprintf(stderr, "raydemo: %s\n",
                 data_search_text(environment_data ? environment_data : "", installed, beside).c_str());
    return false;
}

// A picture too large for the memory is said before anything starts.
bool program_run::check_memory() {
    const std::string too_large = memory_problem(options_, render_threads(options_));
    if (too_large.empty()) return true;
    std::fprintf(stderr, "raydemo: %s\n", too_large.c_str());
    return false;
}

// Full screen or window (offline there is nobody to ask).
void program_run::ask_display_mode() {
    if (options_.display == display_choice::ask && !headless_) {
        if (sys_.boxes_shown()) explain_question(options_);  // no box comes without a display
        message_answer answer = sys_.message_box("semmosta?", "question", message_buttons::yes_no);
        if (answer == message_answer::not_shown)
            std::fprintf(stderr, "raydemo: \"semmosta?\" cannot be shown (%s); taken as No: the show plays in a window\n",
                         sys_.box_failure().c_str());
        fullscreen_flag = answer == message_answer::yes;
    } else {
        fullscreen_flag = options_.display == display_choice::fullscreen;
    }
}

void program_run::create_timer() { timer_pointer.emplace(sys_); }

// After the timer: its lines carry the timer's stamps.
void program_run::create_log() {
    const std::string log_file = log_path(data_);
    std::string log_problem;
    std::FILE* log_stream = open_log_file(log_file, &log_problem);
    if (!log_stream) std::fprintf(stderr, "raydemo: warning: the run keeps no log: %s\n", log_problem.c_str());
    log_pointer.emplace(log_stream, &*timer_pointer);
}

// After the log: the video output logs its steps. The picture is the design's
// size unless --resolution asks for another.
bool program_run::open_video() {
    video_pointer.emplace(log_pointer->get(), sys_);
    videowin& video = *video_pointer;
    // The display went away under the show: one line, and the log closed with its last line.
    on_display_lost([this] {
        std::fprintf(stderr, "raydemo: lost the display (the X server ended or closed the connection); stopping\n");
        if (log_pointer) log_pointer->get()->close();
    });
    video.set_instance(platform_.screen);
    viewer_settings viewer;
    viewer.integer_scaling = options_.integer_scaling;
    viewer.crt_aspect = options_.crt_aspect;
    viewer.vsync = options_.vsync;
    platform_.screen->configure_viewer(viewer);
    video.set_window_size(options_.scale, options_.crt_aspect);
    // The window as it was left last time, unless the options say otherwise.
    memory_path_ = headless_ ? std::string() : viewer_state_path();
    memory_ = read_viewer_state(memory_path_);
    video.set_window_geometry(options_.geometry, memory_.has_window ? memory_.window : window_geometry{});
    const int32_t width = options_.width > 0 ? options_.width : design_width;
    const int32_t height = options_.width > 0 ? options_.height : design_height;
    if (video.open(screen_surface, width, height, 16, fullscreen_flag) != 0) {
        std::fprintf(stderr, "raydemo: no video output, stopping\n");
        return false;
    }

    // The full-screen size, rounded down to what the blocks tile.
    if (options_.resolution == program_options::size_choice::desktop) {
        int32_t w = 0, h = 0;
        platform_.screen->screen_size(&w, &h);
        w &= ~3;
        h &= ~7;
        if (!frame_size_allowed(w, h) || !video.resize_picture(screen_surface, w, h))
            std::fprintf(stderr, "raydemo: cannot tell the desktop's size; the show renders at %d x %d\n",
                         static_cast<int>(screen_surface.width), static_cast<int>(screen_surface.height));
    }

    const int32_t shown_height = options_.crt_aspect ? screen_surface.width * 3 / 4 : screen_surface.height;
    if (options_.scale > 0 && !fullscreen_flag && video.client_height() != options_.scale * shown_height)
        std::fprintf(stderr, "raydemo: --scale %d does not fit on this desktop; the window is %d x %d\n",
                     static_cast<int>(options_.scale), static_cast<int>(video.client_width()),
                     static_cast<int>(video.client_height()));
    return true;
}

bool program_run::read_data_files() {
    struct data_file { const char* name; uint8_t* buffer; int32_t size; };
    const data_file files[] = {
        {"loko.raw", sources_->mask_data, static_cast<int32_t>(sizeof sources_->mask_data)},
        {"clif.16", sources_->clif_source, static_cast<int32_t>(sizeof sources_->clif_source)},
        {"worms.16", sources_->worms_source, static_cast<int32_t>(sizeof sources_->worms_source)},
    };
    for (const data_file& f : files) {
        std::string path = data_path(data_.dir, f.name);
        std::string reason;
        if (!read_data_file(path.c_str(), f.buffer, f.size, &reason)) {
            std::string text = std::string("cannot open the data file \"") + f.name + "\" in the directory " +
                               in_quotes(directory_name(data_.dir)) + ": " + reason;
            sys_.message_box(text.c_str(), "Error", message_buttons::ok);
            return false;
        }
    }
    return true;
}

void program_run::hide_cursor() {
    if (fullscreen_flag) cursor_.hide(sys_);
}

// Without a device the show cannot keep time: it stops at once, as if
// killed: the log without its last line, the cursor as it is.
bool program_run::init_sound() {
    sound_system& sound = *platform_.sound;
    if (sound_.init(sound)) return true;
    std::fprintf(stderr, "raydemo: no sound device could be opened%s; --no-sound plays the show without one\n",
                 sound.init_error()[0] ? (std::string(" (") + sound.init_error() + ")").c_str() : "");
    sys_.message_box("Can't init bass", "Error", message_buttons::ok);
    log_pointer->end_without_last_line();
    cursor_.leave_hidden();
    return false;
}

void program_run::start_music() {
    module_path_ = data_path(data_.dir, "testrmxb.xm");
    sound_system& sound = *platform_.sound;
    music_handle = start_music_and_textures(sound, module_path_.c_str(), sources_->clif_source,
                                            sources_->worms_source, textures_->clif_texture,
                                            textures_->worms_texture);
    if (music_handle == 0 && !headless_)
        std::fprintf(stderr,
                     "raydemo: warning: cannot load the music %s (%s); the show runs on a silent clock "
                     "at speed 6, 125 BPM\n",
                     in_quotes(module_path_).c_str(), sound.load_error());
}

// A show on the screen: the volume and the window's size and place (as it
// was last shown as a window, if it was) for the next one.
void program_run::keep_viewer_state(const viewer_session& viewer) {
    if (headless_ || memory_path_.empty()) return;
    viewer_memory next = memory_;
    window_geometry last_window;
    if (video_pointer->windowed_geometry(&last_window)) {
        next.has_window = true;
        next.window = last_window;
    }
    next.volume = viewer.volume();
    std::string why;
    if (!write_viewer_state(memory_path_, next, &why))
        std::fprintf(stderr, "raydemo: cannot keep the window and the volume for next time in %s: %s\n",
                     in_quotes(memory_path_).c_str(), why.c_str());
}

// The capture's settings from the options, and its outputs opened; else the
// exit code: a refusal (an earlier capture in the way) is a usage error, 2.
int program_run::open_capture(frame_capture& capture, int32_t width, int32_t height) {
    capture_settings c;
    c.dir = options_.capture_dir;
    c.video = options_.capture_video;
    c.fps_num = options_.fps_num;
    c.fps_den = options_.fps_den;
    c.width = width;
    c.height = height;
    c.scale = options_.capture_scale;
    c.max_frames = options_.capture_frames;
    c.module_path = module_path_;
    c.force = options_.force;
    if (capture.open(c)) return 0;
    std::fprintf(stderr, "raydemo: capture: %s\n", capture.error().c_str());
    return capture.refused() ? 2 : 1;
}

// The viewer's keys, and where the window and the volume left off.
viewer_session::setup program_run::viewer_setup(show_clock& clock, const std::string& shot_dir) {
    viewer_session::setup keys;
    keys.video = &*video_pointer;
    keys.clock = &clock;
    keys.sound = platform_.sound;
    keys.music = music_handle;
    keys.shot_dir = shot_dir;
    keys.volume = memory_.volume;
    keys.end_row = show_end_row();
    return keys;
}

// How the loop renders: frames in flight keep a whole frame's storage each
// (about 30 bytes a pixel): for large frames, or where twice the threads'
// frames would take more than half the memory, the threads split each frame
// instead. A benchmark renders frame after frame, as the window does.
void program_run::choose_frame_path(frame_loop_io& io, int32_t width, int32_t height) const {
    const int64_t pixels = int64_t(width) * height;
    io.frames_in_flight = !options_.split_frames && pixels <= 640 * 480 &&
                          2 * int64_t(io.threads) * 30 * pixels <= memory_budget_bytes();
    io.follow_window = options_.resolution == program_options::size_choice::window;
    io.stats = options_.stats && !io.offline;
    if (options_.benchmark) io.frames_in_flight = false;
}

// --rows: a range past the show's end says so; without --dump the run is a
// benchmark, whose speed (and with --benchmark, report) goes to stdout.
void program_run::report_rows(const virtual_row_clock& rows, bool dumping, const benchmark_sink& bench,
                              const frame_loop_io& io, int32_t width, int32_t height, double seconds) const {
    const std::string cut_short = rows_cut_short_text(rows);
    if (!cut_short.empty()) std::fprintf(stderr, "raydemo: %s\n", cut_short.c_str());
    // A benchmark's frames one at a time: the threads that rendered each.
    const bool split = io.threads > 1 && int64_t(width) * height >= io.split_from_pixels;
    if (!dumping || options_.benchmark)
        std::printf("raydemo: %s\n", rows_speed_text(rows, options_.rows_first, width, height,
                                                      options_.benchmark && !split ? 1 : io.threads, seconds)
                                         .c_str());
    if (!options_.benchmark) return;
    benchmark_setup b;
    b.width = width;
    b.height = height;
    b.threads = io.threads;
    b.split = split;
    b.version = version_line();
    b.processor = processor_name();
    b.processors = static_cast<int32_t>(std::thread::hardware_concurrency());
    std::fputs(benchmark_report(bench.frames(), b).c_str(), stdout);
}

// The show: on the music, on virtual rows, or captured on the decoded music.
// The clock and the sink are chosen, the loop set up and run, the sink
// finished, the run reported.
int program_run::play_show() {
    const auto show = std::make_unique<show_state>(textures_->clif_texture, textures_->worms_texture,
                                                   sources_->mask_data);
    const int32_t width = screen_surface.width, height = screen_surface.height;
    music_clock live(*platform_.sound, music_handle);
    virtual_row_clock rows(options_.rows_first, options_.rows_last, options_.rows_step);
    frame_capture capture;
    show_clock* clock = options_.offline ? static_cast<show_clock*>(&rows) : static_cast<show_clock*>(&live);
    frame_sink* sink = options_.dump_dir.empty() ? nullptr : &dump_;
    if (options_.capturing()) {
        if (const int code = open_capture(capture, width, height)) return code;
        clock = &capture;
        sink = &capture;
    }
    benchmark_sink bench;
    if (options_.benchmark) sink = &bench;
    stoppable_clock stoppable(*clock);
    frame_loop_io io{show.get(),      &stoppable,      &*video_pointer,
                     &screen_surface, platform_.screen, sink,
                     &message_record, options_.loop && !headless_, screenshot_dir(options_)};
    io.threads = render_threads(options_);
    io.offline = options_.offline || options_.capturing();
    viewer_session viewer_keys(viewer_setup(stoppable, io.shot_dir));
    if (!headless_) {
        io.viewer = &viewer_keys;
        if (options_.start_row > 0.0) viewer_keys.start_at(options_.start_row);
    }
    if (options_.benchmark) io.facts = bench.facts();
    choose_frame_path(io, width, height);

    const auto started = std::chrono::steady_clock::now();
    bench.start();
    bool dumped = frame_loop(io);
    if (!rows.error().empty()) {
        std::fprintf(stderr, "raydemo: --rows: %s\n", rows.error().c_str());
        dumped = false;
    }
    if (sink && !sink->finish()) {
        if (dumped) std::fprintf(stderr, "raydemo: %s\n", sink->error().c_str());
        dumped = false;
    }
    if (options_.offline && dumped && !stop_requested()) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        report_rows(rows, sink != nullptr, bench, io, width, height, took.count());
    }
    keep_viewer_state(viewer_keys);
    if (!dumped) return 1;
    return message_record.code == window_message_code::quit ? static_cast<int>(message_record.wparam) : 0;
}

}  // namespace

uint32_t start_music_and_textures(sound_system& sound, const char* module_path, const uint8_t* clif_source,
                                  const uint8_t* worms_source, texture& clif_texture, texture& worms_texture) {
    const uint32_t handle = sound.music_load(module_path);
    sound.start();
    sound.music_set_position_scaler(handle, 256);
    prepare_textures(clif_source, worms_source, clif_texture, worms_texture);
    sound.music_play(handle);
    return handle;
}

int run_program(const program_options& options, const program_platform& platform) {
    stop_signal_scope signals;
    int code = program_run(options, platform).run();
    return stop_requested() ? 128 + stop_signal() : code;
}

