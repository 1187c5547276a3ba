#include "app/lifecycle.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/benchmark.h"
#include "app/capture.h"
#include "app/data_lookup.h"
#include "app/exposure_track.h"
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
#include "engine/texture/fine_texture.h"
#include "engine/texture/texture.h"
#include "platform/input_file.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "show/show_script.h"
#include "show/show_state.h"

int32_t fullscreen_flag = 0;
hirestimer* timer_pointer = nullptr;
logfile* log_pointer = nullptr;
videowin* video_pointer = nullptr;
surface screen_surface = {0, 0, 0, nullptr, nullptr};
window_message message_record = {window_message_code::none, 0};
uint32_t music_handle = 0;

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

// The textures made from them, which the show's materials point at, and for
// the high look their 1024 x 1024 refinements, which the textures point at.
struct show_textures {
    texture clif_texture;
    texture worms_texture;
    std::unique_ptr<fine_texture> clif_fine, worms_fine;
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

// The display went away under the show: one line, and the log closed with its last line.
void display_lost_words() {
    std::fprintf(stderr, "raydemo: lost the display (the X server ended or closed the connection); stopping\n");
    if (log_pointer) log_pointer->close();
}

// Shutdown of the support objects after the video set-up (steps 16 to 18).
void release_support_objects() {
    if (log_pointer) {
        log_pointer->close();
        delete log_pointer;
        log_pointer = nullptr;
    }
    if (timer_pointer) {
        program_timer = nullptr;
        delete timer_pointer;
        timer_pointer = nullptr;
    }
    delete video_pointer;  // and with it the surface's pixels
    video_pointer = nullptr;
    screen_surface = {0, 0, 0, nullptr, nullptr};
}

// Whatever loop draws frames from it: after a stop signal the show ends
// before the next frame, as when a clock runs out.
class stoppable_clock final : public show_clock {
public:
    explicit stoppable_clock(show_clock& inner) : inner_(inner) {}
    bool next_row_time(float* t) override { return !stop_requested() && inner_.next_row_time(t); }
    void restart() override { inner_.restart(); }
    void set_paused(bool paused) override { inner_.set_paused(paused); }
    bool shown() const override { return inner_.shown(); }
    int64_t frame_index() const override { return inner_.frame_index(); }
    int64_t picture_number() const override { return inner_.picture_number(); }
    double seek(double row) override { return inner_.seek(row); }

private:
    show_clock& inner_;
};

// The run itself; run_program holds the stop signals around it.
int run_show(const program_options& options, const program_platform& platform);

}  // namespace

int run_program(const program_options& options, const program_platform& platform) {
    stop_signal_scope signals;
    int code = run_show(options, platform);
    return stop_requested() ? 128 + stop_signal() : code;
}

namespace {

int run_show(const program_options& options, const program_platform& platform) {
    system_services& sys = *platform.sys;
    sound_system& sound = *platform.sound;

    message_record = {window_message_code::none, 0};

    // The data first: without it nothing is written anywhere.
    const bool headless = options.mode() != run_mode::live;
    const char* environment_data = std::getenv("RAYDEMO_DATA");
    const std::vector<std::string> installed = installed_data_dirs();
    const std::string beside = beside_program_data_dir();
    const data_location data =
        find_data(options.data_dir, environment_data ? environment_data : "", installed, beside);
    const std::string& data_dir = data.dir;
    if (data.source == data_source::none) {
        std::fprintf(stderr, "raydemo: %s\n",
                     data_search_text(environment_data ? environment_data : "", installed, beside).c_str());
        return 1;
    }
    const std::string too_large = memory_problem(options, render_threads(options));
    if (!too_large.empty()) {
        std::fprintf(stderr, "raydemo: %s\n", too_large.c_str());
        return 1;
    }
    frame_dump dump;
    if (!options.dump_dir.empty() && !dump.open(options.dump_dir, options.every)) {
        std::fprintf(stderr, "raydemo: --dump: %s\n", dump.error().c_str());
        return 1;
    }

    // 1. Full screen or window (offline there is nobody to ask).
    if (options.display == display_choice::ask && !headless) {
        if (sys.boxes_shown()) explain_question(options);  // no box comes without a display
        message_answer answer = sys.message_box("semmosta?", "question", message_buttons::yes_no);
        if (answer == message_answer::not_shown)
            std::fprintf(stderr, "raydemo: \"semmosta?\" cannot be shown (%s); taken as No: the show plays in a window\n",
                         sys.box_failure().c_str());
        fullscreen_flag = answer == message_answer::yes;
    } else {
        fullscreen_flag = options.display == display_choice::fullscreen;
    }
    if (stop_requested()) return 0;  // while the question was up

    // 2-4. Timer, then log (its lines carry the timer's stamps), then video (it logs).
    timer_pointer = new hirestimer(sys);
    program_timer = timer_pointer;
    const std::string log_file = log_path(data);
    std::string log_problem;
    std::FILE* log_stream = open_log_file(log_file, &log_problem);
    if (!log_stream) std::fprintf(stderr, "raydemo: warning: the run keeps no log: %s\n", log_problem.c_str());
    log_pointer = new logfile(log_stream);
    // The picture size of the run (the design's unless --resolution) and its
    // look; a supersampled frame is rendered that many times larger each way.
    const bool high = options.high_look();
    const int32_t supersample = options.mode() != run_mode::live && high ? options.supersample : 1;
    if (options.width > 0) set_frame_size(options.width, options.height);
    const int32_t picture_width = frame_width, picture_height = frame_height;
    video_pointer = new videowin(log_pointer, sys);
    on_display_lost(display_lost_words);
    video_pointer->set_instance(platform.screen);
    viewer_settings viewer;
    viewer.integer_scaling = options.integer_scaling;
    viewer.crt_aspect = options.crt_aspect;
    viewer.vsync = options.vsync;
    platform.screen->configure_viewer(viewer);
    video_pointer->set_window_size(options.scale, options.crt_aspect);
    // The window as it was left last time, unless the options say otherwise.
    const std::string memory_path = headless ? std::string() : viewer_state_path();
    const viewer_memory memory = read_viewer_state(memory_path);
    video_pointer->set_window_geometry(options.geometry, memory.has_window ? memory.window : window_geometry{});
    if (video_pointer->open(screen_surface, picture_width, picture_height, high ? 32 : 16, fullscreen_flag) != 0) {
        std::fprintf(stderr, "raydemo: no video output, stopping\n");
        release_support_objects();
        return 1;
    }

    // The full-screen size, rounded down to what the blocks tile.
    if (options.resolution == program_options::size_choice::desktop) {
        int32_t w = 0, h = 0;
        platform.screen->screen_size(&w, &h);
        w &= ~3;
        h &= ~7;
        if (frame_size_allowed(w, h) && video_pointer->resize_picture(screen_surface, w, h)) {
            set_frame_size(w, h);
        } else {
            std::fprintf(stderr, "raydemo: cannot tell the desktop's size; the show renders at %d x %d\n",
                         static_cast<int>(frame_width), static_cast<int>(frame_height));
        }
    }

    if (options.scale > 0 && !fullscreen_flag &&
        video_pointer->client_height() != options.scale * (options.crt_aspect ? frame_width * 3 / 4 : frame_height))
        std::fprintf(stderr, "raydemo: --scale %d does not fit on this desktop; the window is %d x %d\n",
                     static_cast<int>(options.scale), static_cast<int>(video_pointer->client_width()),
                     static_cast<int>(video_pointer->client_height()));

    // 5. Data files.
    const auto sources = std::make_unique<data_sources>();
    struct data_file { const char* name; uint8_t* buffer; int32_t size; };
    const data_file files[] = {
        {"loko.raw", sources->mask_data, static_cast<int32_t>(sizeof sources->mask_data)},
        {"clif.16", sources->clif_source, static_cast<int32_t>(sizeof sources->clif_source)},
        {"worms.16", sources->worms_source, static_cast<int32_t>(sizeof sources->worms_source)},
    };
    for (const data_file& f : files) {
        std::string path = data_path(data_dir, f.name);
        std::string reason;
        if (!read_data_file(path.c_str(), f.buffer, f.size, &reason)) {
            std::string text = std::string("cannot open the data file \"") + f.name + "\" in the directory " +
                               in_quotes(directory_name(data_dir)) + ": " + reason;
            sys.message_box(text.c_str(), "Error", message_buttons::ok);
            release_support_objects();
            return 1;
        }
    }

    // 6-7. Cursor, sound device. Without a device the show cannot keep time:
    // stop at once, the log left without its last line.
    if (fullscreen_flag) sys.show_cursor(false);
    if (!sound.init(44100)) {
        std::fprintf(stderr, "raydemo: no sound device could be opened%s; --no-sound plays the show without one\n",
                     sound.init_error()[0] ? (std::string(" (") + sound.init_error() + ")").c_str() : "");
        sys.message_box("Can't init bass", "Error", message_buttons::ok);
        delete log_pointer;  // closes the file as it stands
        log_pointer = nullptr;
        program_timer = nullptr;
        delete timer_pointer;
        timer_pointer = nullptr;
        delete video_pointer;
        video_pointer = nullptr;
        screen_surface = {0, 0, 0, nullptr, nullptr};
        return 1;
    }

    // 8-12. Music, textures, play.
    std::string module_path = data_path(data_dir, "testrmxb.xm");
    music_handle = sound.music_load(module_path.c_str());
    if (music_handle == 0 && !headless)
        std::fprintf(stderr,
                     "raydemo: warning: cannot load the music %s (%s); the show runs on a silent clock "
                     "at speed 6, 125 BPM\n",
                     in_quotes(module_path).c_str(), sound.load_error());
    sound.start();
    sound.music_set_position_scaler(music_handle, 256);
    const auto textures = std::make_unique<show_textures>();
    prepare_textures(sources->clif_source, sources->worms_source, textures->clif_texture, textures->worms_texture);
    if (high) {
        textures->clif_fine = std::make_unique<fine_texture>();
        textures->worms_fine = std::make_unique<fine_texture>();
        refine_texture(sources->clif_source, *textures->clif_fine);
        refine_texture(sources->worms_source, *textures->worms_fine);
        textures->clif_texture.fine = textures->clif_fine.get();
        textures->worms_texture.fine = textures->worms_fine.get();
    }
    if (supersample > 1) set_frame_size(picture_width * supersample, picture_height * supersample);
    sound.music_play(music_handle);
    const auto show = std::make_unique<show_state>(textures->clif_texture, textures->worms_texture,
                                                   sources->mask_data);

    // 13. The show: on the music, on virtual rows, or captured on the decoded music.
    music_clock live(sound, music_handle);
    virtual_row_clock rows(options.rows_first, options.rows_last, options.rows_step, options.exposure_step);
    frame_capture capture;
    show_clock* clock = options.offline ? static_cast<show_clock*>(&rows) : static_cast<show_clock*>(&live);
    frame_sink* sink = options.dump_dir.empty() ? nullptr : &dump;
    if (options.capturing()) {
        capture_settings c;
        c.dir = options.capture_dir;
        c.video = options.capture_video;
        c.fps_num = options.fps_num;
        c.fps_den = options.fps_den;
        c.width = picture_width;
        c.height = picture_height;
        c.part = options.capture_part;
        c.parts = options.capture_parts;
        c.exposure_only = options.exposure_only;
        c.scale = options.capture_scale;
        c.max_frames = options.capture_frames;
        c.module_path = module_path;
        c.force = options.force;
        if (!capture.open(c)) {
            // A refusal (an earlier capture in the way) is a usage error: exit 2.
            std::fprintf(stderr, "raydemo: capture: %s\n", capture.error().c_str());
            sound.free();
            release_support_objects();
            return capture.refused() ? 2 : 1;
        }
        clock = &capture;
        sink = &capture;
    }
    benchmark_sink bench;
    if (options.benchmark) sink = &bench;
    stoppable_clock stoppable(*clock);
    frame_loop_io io{show.get(),     &stoppable,      video_pointer,
                     &screen_surface, platform.screen, sink,
                     &message_record, options.loop && !headless, screenshot_dir(options)};
    io.threads = render_threads(options);
    io.offline = options.offline || options.capturing();
    // The viewer's keys, and where the window and the volume left off.
    viewer_session::setup keys;
    keys.video = video_pointer;
    keys.clock = &stoppable;
    keys.sound = &sound;
    keys.music = music_handle;
    keys.shot_dir = io.shot_dir;
    keys.volume = memory.volume;
    keys.end_row = show_end_row();
    viewer_session viewer_keys(keys);
    if (!headless) {
        io.viewer = &viewer_keys;
        if (options.start_row > 0.0) viewer_keys.start_at(options.start_row);
    }
    if (options.benchmark) io.facts = bench.facts();
    // Frames in flight keep a whole frame's storage each (about 30 bytes a
    // pixel): for large frames, or where twice the threads' frames would take
    // more than half the memory, the threads split each frame instead.
    const int64_t pixels = int64_t(frame_width) * frame_height;
    io.frames_in_flight = !options.split_frames && pixels <= 640 * 480 &&
                          2 * int64_t(io.threads) * 30 * pixels <= memory_budget_bytes();
    io.follow_window = options.resolution == program_options::size_choice::window;
    io.look = high ? picture_look::high : picture_look::designed;
    // The exposure track: read whole before the show, written as it goes.
    exposure_track track_in;
    exposure_track_writer track_out;
    if (!options.exposure_in.empty()) {
        if (!track_in.read(options.exposure_in)) {
            std::fprintf(stderr, "raydemo: --exposure-in: %s\n", track_in.error().c_str());
            sound.free();
            release_support_objects();
            return 1;
        }
        io.exposure_in = &track_in;
    }
    if (!options.exposure_out.empty()) {
        if (!track_out.open(options.exposure_out)) {
            std::fprintf(stderr, "raydemo: --exposure-out: %s\n", track_out.error().c_str());
            sound.free();
            release_support_objects();
            return 1;
        }
        io.exposure_out = &track_out;
    }
    io.exposure_only = options.exposure_only;
    // A run that steps the show through frames between those it shows, or
    // shows none, takes its frames one at a time.
    if (options.exposure_only || options.exposure_step > 0) io.frames_in_flight = false;
    io.stats = options.stats && !io.offline;
    if (options.benchmark) io.frames_in_flight = false;  // frame after frame, as the window renders them
    const auto started = std::chrono::steady_clock::now();
    bench.start();
    bool dumped = frame_loop(io);
    if (io.exposure_out && !track_out.finish()) {
        std::fprintf(stderr, "raydemo: --exposure-out: %s\n", track_out.error().c_str());
        dumped = false;
    }
    if (!rows.error().empty()) {
        std::fprintf(stderr, "raydemo: --rows: %s\n", rows.error().c_str());
        dumped = false;
    }
    if (sink && !sink->finish()) {
        if (dumped) std::fprintf(stderr, "raydemo: %s\n", sink->error().c_str());
        dumped = false;
    }
    // --rows: a range past the show's end says so; without --dump the run is a benchmark.
    if (options.offline && dumped && !stop_requested()) {
        const std::string cut_short = rows_cut_short_text(rows);
        if (!cut_short.empty()) std::fprintf(stderr, "raydemo: %s\n", cut_short.c_str());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        // A benchmark's frames one at a time: the threads that rendered each.
        const bool split = io.threads > 1 && int64_t(frame_width) * frame_height >= io.split_from_pixels;
        if ((!sink || options.benchmark) && !options.exposure_only)
            std::printf("raydemo: %s\n", rows_speed_text(rows, options.rows_first, picture_width, picture_height,
                                                          options.benchmark && !split ? 1 : io.threads,
                                                          took.count()).c_str());
        if (options.benchmark) {
            benchmark_setup b;
            b.width = frame_width;
            b.height = frame_height;
            b.threads = io.threads;
            b.split = split;
            b.version = version_line();
            b.processor = processor_name();
            b.processors = static_cast<int32_t>(std::thread::hardware_concurrency());
            std::fputs(benchmark_report(bench.frames(), b).c_str(), stdout);
        }
    }
    // A show on the screen: the volume and the window's size and place (as
    // it was last shown as a window, if it was) for the next one.
    if (!headless && !memory_path.empty()) {
        viewer_memory next = memory;
        window_geometry last_window;
        if (video_pointer->windowed_geometry(&last_window)) {
            next.has_window = true;
            next.window = last_window;
        }
        next.volume = viewer_keys.volume();
        std::string why;
        if (!write_viewer_state(memory_path, next, &why))
            std::fprintf(stderr, "raydemo: cannot keep the window and the volume for next time in %s: %s\n",
                         in_quotes(memory_path).c_str(), why.c_str());
    }

    // 14-19. Teardown.
    sound.free();
    if (fullscreen_flag) sys.show_cursor(true);
    release_support_objects();
    if (!dumped) return 1;
    return message_record.code == window_message_code::quit ? static_cast<int>(message_record.wparam) : 0;
}

}  // namespace
