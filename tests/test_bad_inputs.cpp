// Bad inputs, given to the real program as a user would: a row per case with
// the input, the exit code expected and a word of the message. Every run is
// bounded by a time-out (a run that blocks fails its row); in the sanitizer
// build a sanitizer report is exit code 99 and fails its row as well.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bad_inputs.h"
#include "x_session.h"

namespace {

using namespace x_session;
using bad_inputs::bytes;

constexpr double run_limit_seconds = 60;  // generous: the sanitizer build is slow

struct run {
    std::string name;
    std::vector<std::string> args;  // after the program's name
    std::vector<std::string> env;   // "NAME=value", or "NAME" to remove it
    fs::path dir;                   // the run's own directory; output goes to dir/out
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
            argv.insert(argv.end(), r.args.begin(), r.args.end());
            r.pid = spawn(argv, r.env, (r.dir / "out").string(), r.dir.string());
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
        fs::path d = fs::temp_directory_path() / (prefix + std::to_string(getpid()));
        if (with_data) {
            d = make_run_dir(prefix);
        } else {
            fs::remove_all(d);
            fs::create_directories(d / "data");
        }
        dirs_.push_back(d);
        return d;
    }
    std::vector<fs::path> dirs_;
};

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
// one that loads is played, and its five frames carry round(5 * 44100 / 60)
// sample frames of audio.
TEST_F(BadInputs, DamagedAndStrangeModules) {
    struct expectation {
        const char* name;
        int code;
        const char* word;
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
        {"jumps back to order 0 for ever (B00)", 0, ""},
        {"loops its pattern back 15 times (E6F)", 0, ""},
        {"breaks off after row 1 (D00)", 0, ""},
        {"jumps back to an earlier order (B02, then B01)", 0, ""},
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
        r.expected_code = e.code;
        r.word = e.word;
        runs.push_back(r);
    }
    run_all(runs);
    for (const run& r : runs) {
        check(r);
        if (r.code != 0) continue;
        EXPECT_TRUE(fs::exists(r.dir / "cap" / "frame_00004.png")) << r.name;
        std::error_code ec;
        EXPECT_EQ(fs::file_size(r.dir / "cap" / "audio.wav", ec), 44u + 3675u * 4u) << r.name;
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

// Option values: nonsense, zero, negative, huge, NaN and infinite. A usage
// error exits with 2 and its first line names the option. This table holds
// the values that the parser already refuses; the ones that it still takes
// but that make a run unbounded (--rows 0:1:1e-300, --rows -1e30:0:1,
// --fps 1/999999999, --rows 0:1e30:1) are to join it with their mending.
TEST_F(BadInputs, OptionValuesRefusedToday) {
    struct row {
        std::vector<std::string> args;
        const char* option;
    };
    const row rows[] = {
        {{"--every", "often"}, "--every"},
        {{"--every", "0"}, "--every"},
        {{"--every", "-3"}, "--every"},
        {{"--every", "1e10"}, "--every"},
        {{"--every", "nan"}, "--every"},
        {{"--every", "inf"}, "--every"},
        {{"--scale", "big"}, "--scale"},
        {{"--scale", "0"}, "--scale"},
        {{"--scale", "-2"}, "--scale"},
        {{"--scale", "100000"}, "--scale"},
        {{"--scale", "nan"}, "--scale"},
        {{"--scale", "inf"}, "--scale"},
        {{"--aspect", "5:4"}, "--aspect"},
        {{"--aspect", "0:0"}, "--aspect"},
        {{"--fps", "fast"}, "--fps"},
        {{"--fps", "0"}, "--fps"},
        {{"--fps", "-60"}, "--fps"},
        {{"--fps", "1e9"}, "--fps"},
        {{"--fps", "nan"}, "--fps"},
        {{"--fps", "inf"}, "--fps"},
        {{"--fps", "60/0"}, "--fps"},
        {{"--capture-scale", "x"}, "--capture-scale"},
        {{"--capture-scale", "0"}, "--capture-scale"},
        {{"--capture-scale", "-1"}, "--capture-scale"},
        {{"--capture-scale", "1000"}, "--capture-scale"},
        {{"--capture-scale", "nan"}, "--capture-scale"},
        {{"--capture-scale", "inf"}, "--capture-scale"},
        {{"--capture-frames", "all"}, "--capture-frames"},
        {{"--capture-frames", "0"}, "--capture-frames"},
        {{"--capture-frames", "-5"}, "--capture-frames"},
        {{"--capture-frames", "1e12"}, "--capture-frames"},
        {{"--capture-frames", "nan"}, "--capture-frames"},
        {{"--capture-frames", "inf"}, "--capture-frames"},
        {{"--rows", "a:b:c"}, "--rows"},
        {{"--rows", "0:10:0"}, "--rows"},
        {{"--rows", "0:10:-1"}, "--rows"},
        {{"--rows", "nan:10:1"}, "--rows"},
        {{"--rows", "0:nan:1"}, "--rows"},
        {{"--rows", "0:10:nan"}, "--rows"},
        {{"--rows", "-inf:0:1"}, "--rows"},
        {{"--rows", "0:inf:1"}, "--rows"},
        {{"--rows", "0:10:inf"}, "--rows"},
        {{"--rows", "0:1e999:1"}, "--rows"},
        {{"--capture", ""}, "--capture"},
        {{"--capture-video", ""}, "--capture-video"},
    };
    std::vector<run> runs;
    for (const row& w : rows) {
        run r;
        for (const std::string& a : w.args) r.name += a + " ";
        r.dir = new_dir(false);
        r.args = {"--data", "data"};
        r.args.insert(r.args.end(), w.args.begin(), w.args.end());
        r.expected_code = 2;
        r.word = w.option;
        runs.push_back(r);
    }
    run_all(runs);
    for (const run& r : runs) {
        check(r);
        std::string out = read_text(r.dir / "out");
        std::string first = out.substr(0, out.find('\n'));
        EXPECT_NE(first.find(r.word), std::string::npos) << r.name << ": the first line does not name the option: " << first;
    }
}
