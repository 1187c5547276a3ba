// SIGINT, SIGTERM and SIGHUP end the real program in order at any point, with
// 128 + the signal's number: while a message box is up (which then goes at
// once), during a live show in a window, offline, and during captures. After SIGKILL no box is
// left on the screen. Boxes and windows on a virtual X display (Xvfb).
#include <gtest/gtest.h>

#include "app/capture.h"

#include "x_session.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace x_session;

const std::string last_log_line = "every logfile,sadly,ends.\n";

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class StopSignals : public x_test {
protected:
    void SetUp() override { dir_ = make_run_dir("raydemo_stop_"); }
    // Top-level windows of that title on the display (message boxes have no
    // class, which xdotool's search passes over).
    int windows_titled(const std::string& title) {
        std::string tree = run_capture("DISPLAY=" + display_ + " timeout 10 xwininfo -root -tree 2>/dev/null");
        int count = 0;
        for (size_t at = tree.find("\"" + title + "\""); at != std::string::npos;
             at = tree.find("\"" + title + "\"", at + 1))
            ++count;
        return count;
    }
    // Waits until `condition` holds or the program ends; false after `seconds`.
    template <class F>
    bool wait_until(F condition, double seconds) {
        auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
        while (clock_type::now() < deadline) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return condition();
    }
    // Runs the program to its end (at most 60 s), its output in raydemo.out.
    int spawn_and_wait(const std::vector<std::string>& args) {
        program_ = spawn(args, {}, (dir_ / "raydemo.out").string(), dir_.string());
        int code = wait_for(program_, 60);
        if (code < 0) kill_group(program_);
        program_ = -1;
        return code;
    }
    std::string log() const { return read_text(dir_ / "data" / "avri.log"); }
};

}  // namespace

// A box is up: the start question, an error box naming a missing file, the
// sound failure. The signal ends the program within seconds; the box goes.
TEST_F(StopSignals, MessageBoxesGoAndTheProgramEndsInOrder) {
    NEED_TOOLS("Xvfb", "xwininfo");
    start_display();
    if (HasFatalFailure()) return;
    struct row {
        const char* name;
        std::vector<std::string> args, env;
        const char* remove;  // a data file to remove, or null
        const char* title;   // of the box
        int signal;
        const char* log_end;  // how the log ends: its last line, or "" when none was written
    };
    const row rows[] = {
        {"start question, SIGTERM", {}, {}, nullptr, "question", SIGTERM, ""},
        {"start question, SIGINT", {}, {}, nullptr, "question", SIGINT, ""},
        {"missing data file, SIGTERM", {"--windowed"}, {}, "loko.raw", "Error", SIGTERM, "every logfile,sadly,ends.\n"},
        {"missing data file, SIGHUP", {"--windowed"}, {}, "clif.16", "Error", SIGHUP, "every logfile,sadly,ends.\n"},
        // The sound failure leaves the log without its last line, as it always has.
        {"no sound device, SIGINT", {"--windowed"}, {"SDL_AUDIODRIVER=none-such"}, nullptr, "Error", SIGINT,
         "] video interface creation ends...\n"},
        {"start question, SIGKILL", {}, {}, nullptr, "question", SIGKILL, ""},
        {"no sound device, SIGKILL", {"--windowed"}, {"SDL_AUDIODRIVER=none-such"}, nullptr, "Error", SIGKILL, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(dir_ / "data");
        fs::create_directories(dir_ / "data");
        for (const char* name : {"loko.raw", "clif.16", "worms.16", "testrmxb.xm"})
            if (!r.remove || std::string(name) != r.remove)
                fs::copy_file(fs::path(RAYDEMO_DATA_DIR) / name, dir_ / "data" / name);
        std::vector<std::string> args = {RAYDEMO_BINARY, "--data", (dir_ / "data").string()};
        args.insert(args.end(), r.args.begin(), r.args.end());
        std::vector<std::string> env = {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"};
        env.insert(env.end(), r.env.begin(), r.env.end());
        program_ = spawn(args, env, (dir_ / "raydemo.out").string(), dir_.string());
        ASSERT_GT(program_, 0);
        ASSERT_TRUE(wait_until([&] { return windows_titled(r.title) == 1 || wait_for(program_, 0) >= 0; }, 60));
        ASSERT_EQ(windows_titled(r.title), 1) << "no box \"" << r.title << "\": " << output();
        ASSERT_EQ(wait_for(program_, 0.5), -1) << "the box must wait for its answer";

        kill(program_, r.signal);
        int code = wait_for(program_, 15);
        ASSERT_GE(code, 0) << "did not end within 15 s of the signal";
        program_ = -1;
        EXPECT_EQ(code, 128 + r.signal) << output();
        EXPECT_TRUE(wait_until([&] { return windows_titled(r.title) == 0; }, 10)) << "the box outlived the program";
        if (r.log_end && *r.log_end) {
            EXPECT_TRUE(ends_with(log(), r.log_end)) << log();
        } else if (r.log_end) {
            EXPECT_FALSE(fs::exists(dir_ / "data" / "avri.log")) << "nothing is set up after the question";
        }
    }
}

// During the show in a window, and offline: the frame in progress is the
// last, the log and the frame list are complete.
TEST_F(StopSignals, ARunningShowEndsAfterItsFrameWithItsLogClosed) {
    NEED_TOOLS("Xvfb");
    struct row {
        const char* name;
        bool live;
        int signal;
    };
    for (const row& r : {row{"offline, SIGINT", false, SIGINT}, row{"offline, SIGTERM", false, SIGTERM},
                         row{"live in a window, SIGTERM", true, SIGTERM}}) {
        SCOPED_TRACE(r.name);
        if (r.live) start_display();
        if (HasFatalFailure()) return;
        fs::remove_all(dir_ / "frames");
        fs::remove(dir_ / "data" / "avri.log");
        std::vector<std::string> args = {RAYDEMO_BINARY, "--data", (dir_ / "data").string(), "--dump",
                                         (dir_ / "frames").string()};
        if (r.live) {
            args.insert(args.end(), {"--windowed", "--no-sound"});
        } else {
            args.insert(args.end(), {"--rows", "0:1600:0.01"});  // far longer than the test waits
        }
        program_ = spawn(args, {"DISPLAY=" + display_}, (dir_ / "raydemo.out").string(), dir_.string());
        ASSERT_GT(program_, 0);
        ASSERT_TRUE(wait_until([&] { return read_text(dir_ / "frames" / "rows.txt").size() > 40; }, 60))
            << "no frames within 60 s: " << output();
        ASSERT_EQ(wait_for(program_, 0), -1) << output();

        kill(program_, r.signal);
        int code = wait_for(program_, 15);
        ASSERT_GE(code, 0) << "did not end within 15 s of the signal";
        program_ = -1;
        EXPECT_EQ(code, 128 + r.signal) << output();
        EXPECT_TRUE(ends_with(log(), last_log_line)) << log();
        std::string rows = read_text(dir_ / "frames" / "rows.txt");
        EXPECT_TRUE(ends_with(rows, "\n")) << "the last line of rows.txt is cut";
        if (r.live) {
            EXPECT_TRUE(wait_until([&] { return windows_titled("win32 tresk 2") == 0; }, 10)) << "the window stayed";
        }
    }
}

// Captures: Ctrl+C reaches the program's process group, of which ffmpeg is not
// part; SIGTERM and SIGHUP the program alone. A stopped --capture keeps the
// frames it wrote and an audio.wav of exactly their audio, its header saying
// so; a stopped --capture-video keeps the frames encoded as a playable
// show.partial.mp4 and leaves no ffmpeg. After SIGKILL nothing is left: no
// video, no scratch file, and ffmpeg goes with the program.
TEST_F(StopSignals, StoppedCapturesLeaveCompleteFilesOrNone) {
    NEED_TOOLS("ffmpeg");
    struct row {
        const char* name;
        bool video;
        int signal;
        bool group;  // sent to the process group, as the terminal sends Ctrl+C
    };
    const row rows[] = {
        {"--capture, Ctrl+C", false, SIGINT, true},
        {"--capture, SIGTERM", false, SIGTERM, false},
        {"--capture-video, Ctrl+C", true, SIGINT, true},
        {"--capture-video, SIGHUP", true, SIGHUP, false},
        {"--capture-video, SIGKILL", true, SIGKILL, false},
    };
    // Whether a process still runs with `text` in its command line (ffmpeg
    // reads this program's files as "/proc/PID/fd/N").
    auto running_with = [](const std::string& text) {
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::string cmdline = read_text(e.path() / "cmdline");
            for (char& c : cmdline)
                if (c == '\0') c = ' ';
            if (cmdline.find(text) != std::string::npos) return true;
        }
        return false;
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path out = dir_ / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        const fs::path video = out / "show.mp4";
        std::vector<std::string> args = {RAYDEMO_BINARY, "--data", (dir_ / "data").string()};
        if (r.video) {
            args.insert(args.end(), {"--capture-video", video.string()});
        } else {
            args.insert(args.end(), {"--capture", out.string()});
        }
        fs::remove(dir_ / "raydemo.out");  // the last row's lines are not this run's progress
        program_ = spawn(args, {}, (dir_ / "raydemo.out").string(), dir_.string());
        ASSERT_GT(program_, 0);
        const pid_t pid = program_;
        // Frames on their way: PNGs listed, or ffmpeg encoding them (the
        // latest progress line counts some; under load the first may say 0).
        int ended = -1;
        ASSERT_TRUE(wait_until(
            [&] {
                if ((ended = wait_for(program_, 0)) >= 0) return true;
                if (!r.video) return read_text(out / "rows.txt").size() > 40;
                const std::string text = output();
                const size_t last = text.rfind("capture: frame ");
                return last != std::string::npos && std::atoll(text.c_str() + last + 15) > 0;
            },
            60))
            << "no frames within 60 s: " << output();
        ASSERT_EQ(ended, -1) << "ended before the signal: " << output();

        kill(r.group ? -pid : pid, r.signal);
        int code = wait_for(program_, 15);
        ASSERT_GE(code, 0) << "did not end within 15 s of the signal: " << output();
        program_ = -1;
        EXPECT_EQ(code, 128 + r.signal) << output();
        if (r.signal == SIGKILL) {
            EXPECT_TRUE(wait_until([&] { return !running_with("/proc/" + std::to_string(pid) + "/fd/"); }, 10)) << "ffmpeg outlived the program";
            EXPECT_TRUE(fs::is_empty(out)) << "a killed video capture leaves nothing behind";
            continue;
        }
        EXPECT_NE(output().find("capture stopped after"), std::string::npos) << output();
        if (r.video) {
            EXPECT_FALSE(fs::exists(video)) << "a stopped capture is not the whole show";
            const fs::path partial = out / "show.partial.mp4";
            ASSERT_TRUE(fs::exists(partial)) << output();
            std::string probe = run_capture("ffprobe -v error -count_frames -show_entries stream=nb_read_frames "
                                            "-of csv=p=0 " + partial.string() + " 2>&1");
            EXPECT_GT(std::atoi(probe.c_str()), 0) << "the partial video plays: " << probe;
            EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << "no scratch left";
            EXPECT_FALSE(running_with("/proc/" + std::to_string(pid) + "/fd/")) << "ffmpeg outlived the capture";
            continue;
        }
        // The frames listed are there, and the audio is theirs to the sample.
        std::istringstream list(read_text(out / "rows.txt"));
        int64_t frames = 0;
        long long n = 0;
        float t = 0.0f;
        while (list >> n >> t) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%05lld.png", n);
            EXPECT_TRUE(fs::exists(out / name)) << name;
            ++frames;
        }
        ASSERT_GT(frames, 0);
        const std::string wav = read_text(out / "audio.wav");
        ASSERT_GE(wav.size(), 44u);
        auto le32 = [&](size_t at) {
            uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(wav[at + static_cast<size_t>(i)]);
            return v;
        };
        const uint32_t data = static_cast<uint32_t>(capture_samples_before(frames, 60, 1, capture_rate) * 4);
        EXPECT_EQ(le32(40), data) << frames << " frames";
        EXPECT_EQ(le32(4), 36 + data);
        EXPECT_EQ(wav.size(), 44 + static_cast<size_t>(data));
    }
}
