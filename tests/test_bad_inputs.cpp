// Bad inputs, given to the real program as a user would: a row per case with
// the input, the exit code expected and a word of the message. Every run is
// bounded by a time-out (a run that blocks fails its row); in the sanitizer
// build a sanitizer report is exit code 99 and fails its row as well.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/capture.h"
#include "bad_inputs.h"
#include "needed_tools.h"
#include "x_session.h"
#include "test_dir.h"

namespace {

using namespace x_session;
using bad_inputs::bytes;

// Generous: the sanitizer build is slow, and a loaded host (a CI machine
// running every test at once) can take the few seconds of a run past a minute.
constexpr double run_limit_seconds = 180;

struct run {
    std::string name;
    std::vector<std::string> args;  // after the program's name
    std::vector<std::string> env;   // "NAME=value", or "NAME" to remove it
    fs::path dir;                   // the run's own directory; output goes to dir/out
    bool shell = false;             // args are a command of their own, $RAYDEMO the program
    int expected_code = 0;
    std::string word;  // in the output, ignoring case; empty: none asked for
    pid_t pid = -1;
    int code = -1;
};

bool contains_word(const std::string& text, const std::string& word) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    return lower(text).find(lower(word)) != std::string::npos;
}

// Runs every row, a few at a time, each bounded; a row still running at its
// limit is killed and fails.
void run_all(std::vector<run>& runs) {
    const size_t at_once = std::max(2u, std::thread::hardware_concurrency() / 2);
    size_t next = 0;
    std::vector<run*> active;
    std::vector<clock_type::time_point> deadlines;
    while (next < runs.size() || !active.empty()) {
        while (next < runs.size() && active.size() < at_once) {
            run& r = runs[next++];
            std::vector<std::string> argv = {RAYDEMO_BINARY};
            if (r.shell) argv.clear();
            argv.insert(argv.end(), r.args.begin(), r.args.end());
            std::vector<std::string> env = r.env;
            if (r.shell) env.push_back(std::string("RAYDEMO=") + RAYDEMO_BINARY);
            r.pid = spawn(argv, env, (r.dir / "out").string(), r.dir.string());
            active.push_back(&r);
            deadlines.push_back(clock_type::now() + std::chrono::duration_cast<clock_type::duration>(
                                                        std::chrono::duration<double>(run_limit_seconds)));
        }
        for (size_t i = 0; i < active.size();) {
            run& r = *active[i];
            int code = wait_for(r.pid, 0.0);
            if (code < 0 && clock_type::now() >= deadlines[i]) {
                kill_group(r.pid);
                code = -2;
            }
            if (code == -1) {
                ++i;
                continue;
            }
            r.code = code;
            r.pid = -1;
            active.erase(active.begin() + static_cast<ptrdiff_t>(i));
            deadlines.erase(deadlines.begin() + static_cast<ptrdiff_t>(i));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void check(const run& r) {
    std::string out = read_text(r.dir / "out");
    ASSERT_NE(r.code, -2) << r.name << ": did not end within " << run_limit_seconds << " s\n" << out;
    EXPECT_EQ(r.code, r.expected_code) << r.name << "\n" << out;
    if (!r.word.empty()) {
        EXPECT_TRUE(contains_word(out, r.word)) << r.name << ": no \"" << r.word << "\" in\n" << out;
    }
}

bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A shell command in a directory of its own with the data in data/ ($RAYDEMO
// is the program), that must end with `code` and say `word`.
struct outside_row {
    const char* name;
    std::string script;
    int code;
    const char* word;
    std::function<std::string(const fs::path&)> after;  // the problem, or empty
};

class BadInputs : public ::testing::Test {
protected:
    void TearDown() override {
        for (const fs::path& d : dirs_) {
            std::error_code ec;
            fs::permissions(d / "data", fs::perms::owner_all, fs::perm_options::add, ec);
            for (const char* name : {"loko.raw", "clif.16", "worms.16", "testrmxb.xm"})
                fs::permissions(d / "data" / name, fs::perms::owner_read | fs::perms::owner_write,
                                fs::perm_options::add, ec);
            if (!HasFailure()) fs::remove_all(d, ec);
        }
    }
    // A run directory, with the good data files in dir/data unless told otherwise.
    fs::path new_dir(bool with_data = true) {
        std::string prefix = "raydemo_bad_" + std::to_string(dirs_.size()) + "_";
        fs::path d;
        if (with_data) {
            d = make_run_dir(prefix);
        } else {
            d = fresh_test_dir(prefix);
            fs::create_directories(d / "data");
        }
        dirs_.push_back(d);
        return d;
    }
    // Every row side by side, then each one's end checked.
    void run_outside(const std::vector<outside_row>& rows) {
        std::vector<run> runs;
        std::vector<const outside_row*> of_run;
        for (const outside_row& w : rows) {
            run r;
            r.name = std::string("outside: ") + w.name;
            r.dir = new_dir();
            if (std::string(w.name) == "a module longer than a WAV holds") {
                ASSERT_TRUE(write_bytes((r.dir / "data" / "testrmxb.xm").string(), bad_inputs::xm_longer_than_a_wav()));
            }
            r.args = {"bash", "-c", w.script};
            r.shell = true;
            r.expected_code = w.code;
            r.word = w.word;
            runs.push_back(r);
            of_run.push_back(&w);
        }
        run_all(runs);
        for (size_t i = 0; i < runs.size(); ++i) {
            const run& r = runs[i];
            if (r.code == 77) {
                std::printf("skipped: %s (needs to mount a small file system)\n", r.name.c_str());
                continue;
            }
            check(r);
            if (of_run[i]->after) {
                const std::string problem = of_run[i]->after(r.dir);
                EXPECT_TRUE(problem.empty()) << r.name << ": " << problem << "\n" << read_text(r.dir / "out");
            }
        }
    }
    std::vector<fs::path> dirs_;
};

// "a.a.a...": `parts` names with dots between.
std::string dotted_parts(int parts) {
    std::string s = "a";
    for (int i = 1; i < parts; ++i) s += ".a";
    return s;
}

// An offline run of three frames reads the three data files; a capture of five
// frames reads the module (offline runs play none).
std::vector<std::string> offline_args() { return {"--data", "data", "--rows", "0:4:2", "--dump", "frames"}; }
std::vector<std::string> capture_args() { return {"--data", "data", "--capture", "cap", "--capture-frames", "5"}; }

}  // namespace

// Each data file missing, empty, short, long, not a regular file, unreadable.
// A short or empty file leaves the rest of its buffer zero and the show runs;
// the bytes past a long one are not read. The module is one of the files.
TEST_F(BadInputs, DataFilesOfEveryKind) {
    struct kind {
        const char* name;
        int code;           // for the three files read at start
        int module_code;    // for the module
        const char* word;   // for a failure
    };
    const kind kinds[] = {
        {"missing", 1, 1, "does not exist"},
        {"empty", 0, 1, "not a module"},  // an empty module is no module
        {"short", 0, 0, ""},              // half a module: its samples cut short
        {"long", 0, 0, ""},
        {"directory", 1, 1, "a directory, not a regular file"},
        {"named pipe", 1, 1, "a named pipe, not a regular file"},  // and never waits for a writer
        {"device", 1, 1, "a device, not a regular file"},
        {"unreadable", 1, 1, "permission denied"},
    };
    std::vector<run> runs;
    for (const char* file : {"loko.raw", "clif.16", "worms.16", "testrmxb.xm"}) {
        const bool module = std::string(file) == "testrmxb.xm";
        for (const kind& k : kinds) {
            fs::path dir = new_dir();
            fs::path path = dir / "data" / file;
            const std::string what = k.name;
            bytes good = read_bytes(path);
            if (what == "missing") {
                fs::remove(path);
            } else if (what == "empty") {
                write_bytes(path.string(), {});
            } else if (what == "short") {
                write_bytes(path.string(), bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2)));
            } else if (what == "long") {
                good.resize(good.size() + 4096, 0x5A);
                write_bytes(path.string(), good);
            } else if (what == "directory") {
                fs::remove(path);
                fs::create_directory(path);
            } else if (what == "named pipe") {
                fs::remove(path);
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
            } else if (what == "device") {
                fs::remove(path);
                fs::create_symlink("/dev/zero", path);
            } else if (what == "unreadable") {
                fs::permissions(path, fs::perms::none);
                if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
                    std::fclose(f);
                    std::printf("skipped: %s unreadable: permissions do not stop this user (root) from reading\n",
                                file);
                    continue;
                }
            }
            run r;
            r.name = std::string(file) + " " + k.name;
            r.args = module ? capture_args() : offline_args();
            r.dir = dir;
            r.expected_code = module ? k.module_code : k.code;
            r.word = r.expected_code == 0 ? "" : k.word;
            runs.push_back(r);
        }
    }
    run_all(runs);
    for (const run& r : runs) {
        check(r);
        if (r.code != 0) continue;
        const bool module = r.name.rfind("testrmxb.xm", 0) == 0;
        EXPECT_TRUE(fs::exists(r.dir / (module ? "cap/frame_00004.png" : "frames/frame_00002.png")))
            << r.name << ": the show did not run to its last frame";
    }
}

// The module damaged in each of its parts, or not what a show expects. A
// capture needs the music, so a module that does not load stops it with 1;
// one that loads is played, and its frames carry round(N * 44100 / F) sample
// frames of audio. The modules that jump back are captured for 10 s, past
// their jumps: the capture's clock, like the live one, never goes back.
TEST_F(BadInputs, DamagedAndStrangeModules) {
    struct expectation {
        const char* name;
        int code;
        const char* word;
        bool jumps = false;  // captured at 4 fps for 40 frames, its rows checked
    };
    const expectation expected[] = {
        {"empty", 1, "not a module in a known format"},
        {"truncated in the fixed header", 1, "not a module in a known format"},
        {"truncated in the order table", 1, "not a module in a known format"},
        {"truncated in a pattern", 1, "damaged"},
        {"truncated in sample data", 0, ""},  // the sample is played as far as it goes
        {"header size past the end", 1, "damaged"},
        {"no channels", 0, ""},
        {"65535 channels", 1, "damaged"},
        {"65535 patterns", 1, "damaged"},
        {"65535 instruments", 1, "damaged"},
        {"song length 0", 0, ""},
        {"song length 65535", 1, "damaged"},
        {"restart past the song", 1, "damaged"},
        {"speed 0 and BPM 0", 1, "damaged"},
        {"speed and BPM 65535", 1, "damaged"},
        {"an order naming a pattern that does not exist", 0, ""},
        {"a pattern of 0 rows", 1, "damaged"},
        {"a pattern of 65535 rows", 1, "damaged"},
        {"a sample longer than the file", 1, "damaged"},
        {"a ProTracker module", 0, ""},
        {"text, not a module", 1, "not a module in a known format"},
        {"jumps back to order 0 for ever (B00)", 0, "", true},
        {"loops its pattern back 15 times (E6F)", 0, "", true},
        {"breaks off after row 1 (D00)", 0, ""},
        {"jumps back to an earlier order (B02, then B01)", 0, "", true},
        {"an Asylum module at speed 0 (libxmp divides by it)", 1, "libxmp failed while playing"},  // was SIGFPE
    };
    std::vector<bad_inputs::named_input> modules =
        bad_inputs::damaged_modules(read_bytes(fs::path(RAYDEMO_DATA_DIR) / "testrmxb.xm"));
    for (bad_inputs::named_input& m : bad_inputs::strange_modules()) modules.push_back(m);
    ASSERT_EQ(modules.size(), std::size(expected)) << "a module without an expectation, or the other way round";
    std::vector<run> runs;
    for (const expectation& e : expected) {
        auto m = std::find_if(modules.begin(), modules.end(), [&](const auto& x) { return x.name == e.name; });
        ASSERT_NE(m, modules.end()) << e.name;
        run r;
        r.name = std::string("module: ") + e.name;
        r.dir = new_dir();
        ASSERT_TRUE(write_bytes((r.dir / "data" / "testrmxb.xm").string(), m->data));
        r.args = capture_args();
        if (e.jumps) {
            r.args.back() = "40";
            r.args.insert(r.args.end(), {"--fps", "4"});
        }
        r.expected_code = e.code;
        r.word = e.word;
        runs.push_back(r);
    }
    run_all(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const run& r = runs[i];
        check(r);
        if (r.code != 0) continue;
        const bool jumps = expected[i].jumps;
        EXPECT_TRUE(fs::exists(r.dir / "cap" / (jumps ? "frame_00039.png" : "frame_00004.png"))) << r.name;
        std::error_code ec;
        EXPECT_EQ(fs::file_size(r.dir / "cap" / "audio.wav", ec), 44u + (jumps ? 40u * 11025u : 3675u) * 4u)
            << r.name;
        if (!jumps) continue;
        std::istringstream rows(read_text(r.dir / "cap" / "rows.txt"));
        long long n = 0;
        float t = 0.0f, previous = 0.0f;
        int count = 0;
        while (rows >> n >> t) {
            EXPECT_GE(t, previous) << r.name << ": frame " << n << " lies before the frame before it";
            previous = t;
            ++count;
        }
        EXPECT_EQ(count, 40) << r.name;
    }
}

// With no display, a live run is an error with a non-zero exit, whichever way
// the window was to be chosen; an offline run needs none.
TEST_F(BadInputs, NoDisplay) {
    const std::vector<std::string> no_display = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                                 "SDL_AUDIODRIVER=dummy"};
    std::vector<std::string> unreachable = no_display;
    unreachable.push_back("DISPLAY=:4242");
    struct row {
        const char* name;
        std::vector<std::string> args, env;
        int code;
        const char* word;
    };
    const row rows[] = {
        {"--windowed", {"--windowed"}, no_display, 1, "no display"},
        {"--windowed --no-sound", {"--windowed", "--no-sound"}, no_display, 1, "no display"},
        {"--fullscreen --no-sound", {"--fullscreen", "--no-sound"}, no_display, 1, "no display"},
        {"the start question", {"--no-sound"}, no_display, 1, "no display"},
        {"a display that does not answer", {"--windowed", "--no-sound"}, unreachable, 1, "cannot open the display"},
        {"offline", {"--rows", "0:2:1"}, no_display, 0, ""},
    };
    std::vector<run> runs;
    for (const row& w : rows) {
        run r;
        r.name = std::string("no display: ") + w.name;
        r.dir = new_dir();
        r.args = {"--data", "data"};
        r.args.insert(r.args.end(), w.args.begin(), w.args.end());
        r.env = w.env;
        r.expected_code = w.code;
        r.word = w.word;
        runs.push_back(r);
    }
    run_all(runs);
    for (const run& r : runs) check(r);
}

// Option values: nonsense, zero, negative, huge, NaN and infinite, for every
// option that takes one, on the command line and in the configuration file.
// A usage error exits with 2 and its first line names the option (or the
// file); what is accepted runs and ends in bounded time. Values that made a
// run endless or its memory grow without bound (--rows 0:1:1e-300, --rows
// -1e30:0:1, --fps 1/999999999, a 131072-wide capture) are among them.
TEST_F(BadInputs, OptionValuesOfEveryKind) {
    struct row {
        row(std::vector<std::string> a, int c, std::string w, std::string f = "")
            : args(std::move(a)), code(c), word(std::move(w)), config(std::move(f)) {}
        std::vector<std::string> args;
        int code;
        std::string word;    // in the first line for a refusal
        std::string config;  // the text of the configuration file "raydemo.conf" given with --config, or empty
    };
    const std::vector<std::string> offline = {"--rows", "0:4:2", "--dump", "frames"};
    const std::vector<std::string> capture = {"--capture", "cap", "--capture-frames", "3"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<row> rows = {
        // Rendering: threads, picture size, how offline runs use the threads.
        {{"--threads", "many"}, 2, "--threads"},
        {{"--threads", "0"}, 2, "--threads"},
        {{"--threads", "-4"}, 2, "--threads"},
        {{"--threads", "257"}, 2, "--threads"},
        {{"--threads", "99999999999"}, 2, "--threads"},
        {{"--threads", "nan"}, 2, "--threads"},
        {{"--threads", "inf"}, 2, "--threads"},
        {with({"--threads", "256"}, offline), 0, ""},
        {{"--resolution", "big"}, 2, "--resolution"},
        {{"--resolution", "0x0"}, 2, "--resolution"},
        {{"--resolution", "-320x200"}, 2, "--resolution"},
        {{"--resolution", "322x200"}, 2, "--resolution"},
        {{"--resolution", "131072x131072"}, 2, "--resolution"},
        {{"--resolution", "nanxnan"}, 2, "--resolution"},
        {{"--resolution", "infx200"}, 2, "--resolution"},
        {with({"--resolution", "desktop"}, offline), 2, "--resolution"},
        {with({"--resolution", "4x8"}, offline), 0, ""},
        {{"--parallel", "both"}, 2, "--parallel"},
        {{"--parallel", "0"}, 2, "--parallel"},
        {{"--parallel", ""}, 2, "--parallel"},
        {with({"--parallel", "bands"}, offline), 0, ""},
        // Offline: rows, the frames dumped.
        {{"--rows", "a:b:c"}, 2, "--rows"},
        {{"--rows", "0:10:0"}, 2, "--rows"},
        {{"--rows", "0:10:-1"}, 2, "--rows"},
        {{"--rows", "0:1:1e-300"}, 2, "--rows"},  // the float row never moved: endless
        {{"--rows", "0:1:0.001"}, 2, "--rows"},
        {{"--rows", "-1e30:0:1"}, 2, "--rows"},  // the same
        {{"--rows", "0:1e30:1"}, 2, "--rows"},
        {{"--rows", "32768.5:32769:1"}, 2, "--rows"},
        {{"--rows", "nan:10:1"}, 2, "--rows"},
        {{"--rows", "0:nan:1"}, 2, "--rows"},
        {{"--rows", "0:10:nan"}, 2, "--rows"},
        {{"--rows", "-inf:0:1"}, 2, "--rows"},
        {{"--rows", "0:inf:1"}, 2, "--rows"},
        {{"--rows", "0:10:inf"}, 2, "--rows"},
        {{"--rows", "0:1e999:1"}, 2, "--rows"},
        {{"--rows", "-32768:-32767.99:0.00390625"}, 0, ""},
        {{"--rows", "0:10:1e300"}, 0, ""},  // one frame
        {{"--every", "often"}, 2, "--every"},
        {{"--every", "0"}, 2, "--every"},
        {{"--every", "-3"}, 2, "--every"},
        {{"--every", "1e10"}, 2, "--every"},
        {{"--every", "nan"}, 2, "--every"},
        {{"--every", "inf"}, 2, "--every"},
        {with(offline, {"--every", "1000000000"}), 0, ""},
        {{"--dump", ""}, 2, "--dump"},
        // The window.
        {{"--scale", "big"}, 2, "--scale"},
        {{"--scale", "0"}, 2, "--scale"},
        {{"--scale", "-2"}, 2, "--scale"},
        {{"--scale", "100000"}, 2, "--scale"},
        {{"--scale", "nan"}, 2, "--scale"},
        {{"--scale", "inf"}, 2, "--scale"},
        {{"--aspect", "5:4"}, 2, "--aspect"},
        {{"--aspect", "0:0"}, 2, "--aspect"},
        {{"--aspect", "-4:3"}, 2, "--aspect"},
        {{"--aspect", "inf"}, 2, "--aspect"},
        {{"--screenshot-dir", ""}, 2, "--screenshot-dir"},
        {with({"--screenshot-dir", "shots"}, offline), 2, "--screenshot-dir"},  // no effect offline
        {{"--loop=maybe"}, 2, "--loop"},
        // Captures: frame rate, scale, length, outputs.
        {{"--fps", "fast"}, 2, "--fps"},
        {{"--fps", "0"}, 2, "--fps"},
        {{"--fps", "-60"}, 2, "--fps"},
        {{"--fps", "1e9"}, 2, "--fps"},
        {{"--fps", "nan"}, 2, "--fps"},
        {{"--fps", "inf"}, 2, "--fps"},
        {{"--fps", "60/0"}, 2, "--fps"},
        {with(capture, {"--fps", "1/999999999"}), 2, "--fps"},  // its audio grew 1.2 GB every 4 s
        {with(capture, {"--fps", "0.5"}), 2, "--fps"},
        {with(capture, {"--fps", "1"}), 0, ""},
        {with(capture, {"--fps", "1000"}), 0, ""},
        {{"--capture-scale", "x"}, 2, "--capture-scale"},
        {{"--capture-scale", "0"}, 2, "--capture-scale"},
        {{"--capture-scale", "-1"}, 2, "--capture-scale"},
        {{"--capture-scale", "1000"}, 2, "--capture-scale"},
        {{"--capture-scale", "nan"}, 2, "--capture-scale"},
        {{"--capture-scale", "inf"}, 2, "--capture-scale"},
        {with(capture, {"--capture-scale", "16", "--resolution", "8192x8192"}), 2, "--capture-scale"},
        {with(capture, {"--capture-scale", "16", "--resolution", "2048x8"}), 2, "--capture-scale"},
        {with(capture, {"--capture-scale", "16"}), 0, ""},
        {{"--capture-frames", "all"}, 2, "--capture-frames"},
        {{"--capture-frames", "0"}, 2, "--capture-frames"},
        {{"--capture-frames", "-5"}, 2, "--capture-frames"},
        {{"--capture-frames", "1e12"}, 2, "--capture-frames"},
        {{"--capture-frames", "nan"}, 2, "--capture-frames"},
        {{"--capture-frames", "inf"}, 2, "--capture-frames"},
        {{"--capture", "cap", "--capture-frames", "1000000000"}, 2, "--capture-frames"},  // more than a WAV holds
        {{"--capture", ""}, 2, "--capture"},
        {{"--capture-video", ""}, 2, "--capture-video"},
        {{"--capture-video", "show.avi"}, 2, "--capture-video"},
        {{"--data", ""}, 2, "--data"},
        {{"--config", ""}, 2, "--config"},
        {{"--config", "none.conf"}, 2, "does not exist"},
        {{"--config", "data"}, 2, "a directory, not a regular file"},
        {{"--config", "/dev/zero"}, 2, "a device, not a regular file"},  // was read without end
        {{"--config", "fifo.conf"}, 2, "a named pipe, not a regular file"},  // blocked for ever
        // A bad value in the configuration file.
        {{}, 2, "configuration file", "threads = 0\n"},
        {{}, 2, "configuration file", "threads = inf\n"},
        {{}, 2, "configuration file", "resolution = 131072x8\n"},
        {offline, 2, "configuration file", "parallel = both\n"},
        {{}, 2, "configuration file", "scale = nan\n"},
        {{}, 2, "configuration file", "scale = -1\n"},
        {{}, 2, "configuration file", "aspect = 5:4\n"},
        {{}, 2, "configuration file", "loop = maybe\n"},
        {{}, 2, "configuration file", "every = 0\n"},
        {{}, 2, "configuration file", "screenshot-dir = \"\"\n"},
        {{}, 2, "configuration file", "rows = 0:1:1e-300\n"},  // an action, not a setting
        {{}, 2, "configuration file", "scael = 3\n"},
        {capture, 2, "configuration file", "fps = 1/999999999\n"},
        {capture, 2, "configuration file", "capture-scale = 1e9\n"},
        {capture, 2, "--capture-scale", "capture-scale = 16\nresolution = 8192x8192\n"},
        {offline, 0, "", "scale = 4\n"},  // a window setting: left unused offline
        {offline, 2, "configuration file", "scale = 40\n"},  // but checked: the next live run would stop on it
        {offline, 2, "configuration file", "vsync = maybe\n"},
        // A section header of many dotted parts took memory with the square of
        // its length (16 KB: 2 GB); now a long line is refused, a shorter one
        // read in one pass.
        {{}, 2, "line 1: the line is longer than 4096 bytes", "[" + dotted_parts(100000) + "]\n"},
        {{}, 2, "line 1: unknown section", "[" + dotted_parts(2000) + "]\n"},
        // A number past 64 bits as a flag's value aborted on an uncaught std::out_of_range.
        {{"--no-vsync=99999999999999999999"}, 2, "--no-vsync"},
        {{}, 2, "configuration file", "no-vsync = 99999999999999999999\n"},
        // Values echoed raw: a newline broke the one-line message, an escape
        // sequence reached the terminal.
        {with(capture, {"--fps", "1\n2"}), 2, "--fps: wants 1 to 1000 frames per second such as 60, 59.94 or 60000/1001, not \"1\\n2\""},
        {{"--aspect", "\x1b]0;owned\x07\x1b[2J"}, 2, "not \"\\x1b]0;owned\\x07\\x1b[2J\""},
        {{"--capture-video", "show\n.avi"}, 2, "cannot tell the format of \"show\\n.avi\""},
        {{}, 2, "line 2: a control character in \"\\x1b[2Jscale = 3\"", "\xEF\xBB\xBFscale = 3\n\x1b[2Jscale = 3\n"},
    };
    std::vector<run> runs;
    for (const row& w : rows) {
        run r;
        for (const std::string& a : w.args) r.name += (a.empty() ? "\"\"" : a) + " ";
        if (!w.config.empty()) r.name += "with the file: " + w.config;
        r.dir = new_dir(w.code == 0);
        ASSERT_EQ(mkfifo((r.dir / "fifo.conf").c_str(), 0644), 0);
        r.args = {"--data", "data"};
        if (!w.config.empty()) {
            std::ofstream(r.dir / "raydemo.conf") << w.config;
            r.args.insert(r.args.end(), {"--config", "raydemo.conf"});
        }
        r.args.insert(r.args.end(), w.args.begin(), w.args.end());
        r.expected_code = w.code;
        r.word = w.word;
        runs.push_back(r);
    }
    run_all(runs);
    for (const run& r : runs) {
        check(r);
        if (r.expected_code != 2) continue;
        std::string out = read_text(r.dir / "out");
        std::string first = out.substr(0, out.find('\n'));
        EXPECT_NE(first.find(r.word), std::string::npos) << r.name << ": the first line does not name it: " << first;
        EXPECT_NE(first.find("see raydemo --help"), std::string::npos) << r.name << ": " << first;
    }
}

namespace {

// The frames, rows.txt and audio.wav of a capture or dump folder agree, and
// every file in it is complete: each PNG decodes whole, each listed frame is
// there, audio.wav (when `audio`) holds exactly the listed frames' audio at
// `fps`, and no scratch file is left. Up to `unlisted` complete PNGs may lack
// their line (a kill between a PNG and its line). The problem, or empty.
std::string folder_consistent(const fs::path& dir, bool audio, int64_t fps = 60, int unlisted = 0) {
    if (!fs::exists(dir)) return "";
    std::vector<std::string> pngs;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.') return "scratch file left: " + name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) pngs.push_back(name);
    }
    for (const std::string& name : pngs) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, (dir / name).c_str())) return "unreadable " + name;
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return "truncated " + name;
    }
    std::istringstream rows(read_text(dir / "rows.txt"));
    int64_t lines = 0;
    long long n = 0;
    float t = 0;
    while (rows >> n >> t) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05lld.png", n);
        if (!fs::exists(dir / name)) return std::string("listed but missing: ") + name;
        ++lines;
    }
    if (static_cast<int64_t>(pngs.size()) > lines + unlisted)
        return std::to_string(pngs.size()) + " PNGs, " + std::to_string(lines) + " listed";
    if (!audio) return fs::exists(dir / "audio.wav") ? "an audio.wav that should not be there" : "";
    if (lines == 0) return fs::exists(dir / "audio.wav") ? "audio.wav without frames" : "";
    std::error_code ec;
    const auto size = fs::file_size(dir / "audio.wav", ec);
    const int64_t want = 44 + capture_samples_before(lines, fps, 1, capture_rate) * 4;
    if (ec || static_cast<int64_t>(size) != want)
        return "audio.wav of " + std::to_string(ec ? -1 : static_cast<int64_t>(size)) + " bytes for " +
               std::to_string(lines) + " frames (" + std::to_string(want) + ")";
    return "";
}

}  // namespace

// What outside the program can do to it: files that are not what they should
// be (named pipes, links, directories), signals at any moment, a reader that
// goes away, a full disk, a size limit, a memory limit, a second run into the
// same folder, an encoder that stops reading, a display that goes away, a
// huge module. Each row is a shell command in a directory of its own with the
// data in data/ ($RAYDEMO is the program); it ends with a clean exit of the
// expected code and a line that says what happened, never a hang, an abort
// or a file written through a link, and leaves only complete files.
TEST_F(BadInputs, OutsideTroubleEndsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
    const bool asan = true;  // reserves more address space than any ulimit -v leaves
#else
    const bool asan = false;
#endif
    const std::string precious = "echo precious > precious; ";
    const std::string intact = "; code=$?; [ \"$(cat precious)\" = precious ] || exit 99; exit $code";
    const std::string show = "$RAYDEMO --data data ";
    auto consistent = [](const char* dir, bool audio, int unlisted = 0) {
        return [=](const fs::path& d) { return folder_consistent(d / dir, audio, 60, unlisted); };
    };
    auto nothing_at = [](const char* what) {
        return [=](const fs::path& d) { return fs::exists(d / what) ? std::string(what) + " was left" : ""; };
    };
    std::vector<outside_row> rows = {
        // 1, 2, 14: the log's place taken by a named pipe, a link, a directory.
        {"avri.log a named pipe", "mkfifo data/avri.log; " + show + "--rows 0:4:2", 0, "named pipe", {}},
        {"avri.log a link to a file", precious + "ln -s $PWD/precious data/avri.log; " + show + "--rows 0:4:2" + intact,
         0, "symbolic link", {}},
        {"avri.log a directory", "mkdir data/avri.log; " + show + "--rows 0:4:2", 0, "keeps no log", {}},
        // 5: the reader of stderr goes; a file past the size limit.
        {"stderr into a reader that goes (SIGPIPE)",
         show + "--capture cap 2>&1 | head -c 20 >/dev/null; exit ${PIPESTATUS[0]}", 141, "",
         consistent("cap", true)},
        {"a file past ulimit -f (SIGXFSZ)", "mkdir vid; ulimit -f 20000; " + show + "--capture-video vid/v.mp4", 153,
         "", [](const fs::path& d) { return fs::is_empty(d / "vid") ? "" : "the video's folder is not empty"; }},
        // 7: a show that never ends within a WAV: refused before a byte of audio.
        {"a module longer than a WAV holds", show + "--capture cap", 1, "does not reach its end", nothing_at("cap")},
        // 8: a folder name that ffmpeg would read as a URL.
        {"a folder named like a URL", show + "--capture 2026-12-21T12:30 --capture-video 2026-12-21T12:30/v.mp4 "
                                              "--capture-frames 5 && test -s 2026-12-21T12:30/v.mp4",
         0, "", consistent("2026-12-21T12:30", true)},
        // 9: links planted among the outputs.
        {"rows.txt a link", precious + "mkdir d; ln -s ../precious d/rows.txt; " + show + "--rows 0:4:2 --dump d" +
                                intact, 1, "symbolic link", {}},
        {"a frame a link", precious + "mkdir d; ln -s ../precious d/frame_00002.png; " + show +
                               "--rows 0:4:2 --dump d" + intact, 1, "symbolic link", {}},
        {"audio.wav a link", precious + "mkdir cap; ln -s ../precious cap/audio.wav; " + show +
                                 "--capture cap --capture-frames 3 -y" + intact, 1, "symbolic link", {}},
        // 10: two runs into one folder: the second is refused by name.
        {"two dumps into one folder",
         // The second starts once the first holds the folder (rows.txt comes with its first
         // frame), which then has 800 frames to go.
         show + "--rows 0:800:1 --dump d >a.out 2>&1 & a=$!; "
                "for i in $(seq 600); do [ -e d/rows.txt ] && break; sleep 0.1; done; " + show +
             "--rows 0:4:2 --dump d; b=$?; wait $a; a=$?; echo \"codes $a $b\"; [ $a -eq 0 ] && [ $b -eq 1 ]",
         0, "another raydemo run", consistent("d", false)},
        // 11: an encoder that stops reading does not hold a stop signal.
        {"SIGTERM while ffmpeg is stopped",
         "mkdir vid; " + show + "--capture-video vid/v.mp4 & p=$!; "
             "for i in $(seq 300); do f=$(pgrep -P $p -f pipe:0) && break; sleep 0.1; done; sleep 1; "
             "kill -STOP $f; sleep 1; kill -TERM $p; wait $p; c=$?; kill -CONT $f 2>/dev/null; sleep 0.5; "
             "pgrep -f /proc/$p/fd/ >/dev/null && exit 98; ls -A vid; exit $c",
         143, "capture stopped after", {}},
        // 12: a full disk: the frames listed with exactly their audio.
        {"a full disk", "mkdir small && mount -t tmpfs -o size=2m tmpfs small 2>/dev/null || exit 77; " + show +
                            "--capture small/cap --capture-frames 300; c=$?; cp -a small/cap cap; umount small; exit $c",
         1, "No space left", consistent("cap", true)},
        // 13: SIGKILL: complete PNGs only, no audio.wav yet, no ffmpeg after it.
        {"SIGKILL of a capture", show + "--capture cap & p=$!; "
                                        "while [ $(cat cap/rows.txt 2>/dev/null | wc -l) -lt 20 ]; do sleep 0.1; done; "
                                        "kill -KILL $p; wait $p",
         137, "", consistent("cap", false, 64)},
        {"SIGKILL of a video capture",
         "mkdir vid; " + show + "--capture-video vid/v.mp4 & p=$!; "
             "for i in $(seq 300); do pgrep -P $p -f pipe:0 >/dev/null && break; sleep 0.1; done; sleep 1; "
             "kill -KILL $p; wait $p; c=$?; sleep 1; pgrep -f /proc/$p/fd/ >/dev/null && exit 98; ls -A vid; "
             "[ -z \"$(ls -A vid)\" ] || exit 97; exit $c",
         137, "", {}},
        // 16, 17: a live dump with no display: no box, no threads, nothing left behind.
        {"a live dump without a display", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + show +
                                              "--windowed --dump d", 1, "no display", nothing_at("d")},
        {"--rows without the module (it plays none)", "rm data/testrmxb.xm; " + show + "--rows 0:4:2", 0, "", {}},
        // 19: a huge module is refused by its size, at once.
        {"a 3 GB module", "truncate -s 3G data/testrmxb.xm; " + show + "--capture cap --capture-frames 3", 1,
         "larger than 64 MiB", nothing_at("cap")},
    };
    if (!asan) {
        // 6: memory under an address-space limit: a clear refusal, or a run that fits.
        rows.push_back({"8192 x 8192 under ulimit -v", "ulimit -v 2000000; " + show +
                                                          "--resolution 8192x8192 --threads 1 --rows 0:1:1",
                        1, "memory", {}});
        rows.push_back({"a scaled capture under ulimit -v", "ulimit -v 700000; " + show +
                                                                "--resolution 4096x4096 --capture-scale 2 --capture cap "
                                                                "--capture-frames 2",
                        1, "memory", nothing_at("cap")});
    }
    run_outside(rows);
}

// The X server goes under a live show: one line, the log closed.
TEST_F(BadInputs, TheXServerGoingAwayUnderALiveShowEndsItInOrder) {
    NEED_TOOLS("Xvfb");
    const std::string show = "$RAYDEMO --data data ";
    run_outside({{"the X server killed",
                  "Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>disp 2>/dev/null & x=$!; "
                  "for i in $(seq 100); do [ -s disp ] && break; sleep 0.1; done; "
                  "DISPLAY=:$(cat disp) SDL_AUDIODRIVER=dummy " + show + "--windowed --no-sound & p=$!; "
                  "for i in $(seq 300); do grep -q 'creation ends' data/avri.log 2>/dev/null && break; "
                  "sleep 0.1; done; sleep 1; kill -KILL $x; wait $p; c=$?; "
                  "tail -1 data/avri.log | grep -q 'sadly,ends' || exit 96; exit $c",
                  1, "lost the display", {}}});
}

// A stop signal at any moment from the program's start ends it in order,
// with 128 + its number: it is blocked before any library's constructor runs
// and taken from main's first line on. One that comes while the dynamic
// loader still maps and links the libraries (a millisecond on an idle
// machine, tens of them under load) ends it as the signal does, before
// anything was written.
TEST_F(BadInputs, SignalsRightAfterTheStartEndTheRunInOrder) {
    int in_order = 0, before = 0;
    // From 0 to 46 ms after exec, then (while none has ended in order: the
    // sanitizer builds under load start slower) 64 ms doubling up to 4 s.
    auto delay_ms = [](int i) { return i < 24 ? 2.0 * i : 64.0 * (1 << (i - 24)); };
    for (int i = 0; i < 24 || (in_order == 0 && delay_ms(i) <= 4096); ++i) {
        const fs::path dir = new_dir();
        int ready[2];
        ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            int out = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
            execl(RAYDEMO_BINARY, RAYDEMO_BINARY, "--data", "data", "--rows", "0:1600:0.01", "--dump", "d",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char c;
        while (read(ready[0], &c, 1) > 0) {
        }  // closed at exec
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay_ms(i)));
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << read_text(dir / "out");
            ++in_order;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_FALSE(fs::exists(dir / "data" / "avri.log")) << "killed after it had begun to write";
            EXPECT_FALSE(fs::exists(dir / "d"));
            ++before;
        }
        EXPECT_EQ(folder_consistent(dir / "d", false, 60, 16), "");
    }
    std::printf("%d runs ended in order, %d before the program's first line\n", in_order, before);
    EXPECT_GT(in_order, 0) << "no run reached main within 4 s";
}
