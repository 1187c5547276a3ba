// The real program in a real window on a virtual X display, with SDL's dummy
// audio driver: it starts windowed, plays for a while, ends on Escape with exit
// code 0 and leaves the log of its start-up.
#include <gtest/gtest.h>

#include "png_file.h"
#include "x_session.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "std_regex.h"

namespace {

using namespace x_session;

class WindowEndToEnd : public x_test {
protected:
    void SetUp() override {
        NEED_TOOLS("Xvfb", "xdotool");
        dir_ = make_run_dir("raydemo_e2e_");
    }

    // Escape, again each second (a key may come before the window takes
    // keys), until the program ends: its exit code, or -1 after 30 s.
    int escape_until_it_ends(const std::string& window) {
        int code = -1;
        auto deadline = clock_type::now() + std::chrono::seconds(30);
        while (code < 0 && clock_type::now() < deadline) {
            xdotool("windowfocus " + window);
            xdotool("key --window " + window + " Escape");
            code = wait_for(program_, 1.0);
        }
        if (code >= 0) program_ = -1;
        return code;
    }
};

}  // namespace

TEST_F(WindowEndToEnd, WindowedShowPlaysAndEndsOnEscapeWithItsStartUpLog) {
    start_display();
    const fs::path data = dir_ / "data";
    program_ = spawn({RAYDEMO_BINARY, "--windowed", "--data", data.string(), "--dump", (dir_ / "frames").string(),
                      "--every", "5"},
                     {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, (dir_ / "raydemo.out").string());
    ASSERT_GT(program_, 0);

    // Wait for the window.
    std::string window = wait_for_window(display_, data / "avri.log", program_, 60);
    ASSERT_FALSE(window.empty()) << "no window titled \"win32 tresk 2\" within 60 s: " << read_text(dir_ / "raydemo.out");
    EXPECT_NE(xdotool("search --classname '^moRak$'").find(window), std::string::npos) << "window class moRak";
    std::string geometry = xdotool("getwindowgeometry " + window);
    // The default size: x2 is the largest multiple of 320 x 200 in three quarters of 1024 x 768.
    EXPECT_NE(geometry.find("Position: 192,184"), std::string::npos) << "centred on 1024 x 768: " << geometry;
    EXPECT_NE(geometry.find("Geometry: 640x400"), std::string::npos) << geometry;

    // Let it play, then Escape until it ends.
    ASSERT_EQ(wait_for(program_, 2.5), -1) << "the show must run until told: " << read_text(dir_ / "raydemo.out");
    int code = escape_until_it_ends(window);
    ASSERT_GE(code, 0) << "Escape did not end the show";
    EXPECT_EQ(code, 0) << read_text(dir_ / "raydemo.out");

    // The log: fixed first and last lines around the constructor's and the
    // windowed set-up's stamped lines.
    std::istringstream log(read_text(data / "avri.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    const std::vector<std::string> messages = {
        "building LUT for 16->32bit conversion...", "done...",
        "video interface creation starts...",       "creating window (tm)...",
        "done...",                                  "window positioned...",
        "ddraw.dll loaded and attached...",         "setting cooperative level...",
        "set...",                                   "creating primary surface...",
        "primary surface created...",               "creating secondary surface...",
        "secondary surface created...",             "video interface creation ends..."};
    ASSERT_EQ(lines.size(), messages.size() + 2) << read_text(data / "avri.log");
    EXPECT_EQ(lines.front(), "logfile starts.");
    EXPECT_EQ(lines.back(), "every logfile,sadly,ends.");
    const std::regex stamped(R"(\[ *[0-9]+\.[0-9]{4}\] (.*))");
    for (size_t i = 0; i < messages.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i + 1], m, stamped)) << "line " << i + 2 << ": " << lines[i + 1];
        EXPECT_EQ(m[1].str(), messages[i]) << "line " << i + 2;
    }

    // Frames were shown on the music clock all along, and it never went back.
    std::istringstream rows(read_text(dir_ / "frames" / "rows.txt"));
    long long n = 0;
    float t = 0.0f, previous = 0.0f;
    int count = 0;
    while (rows >> n >> t) {
        EXPECT_GE(t, previous) << "frame " << n;
        previous = t;
        ++count;
    }
    EXPECT_GT(count, 1);
    EXPECT_GT(previous, 1.0f) << "after more than two seconds the music has moved on";
}

// --stats: once a second a line on stderr with the frames per second and a
// frame's render, conversion and present times, which together cannot take
// more than the second they share.
TEST_F(WindowEndToEnd, StatsSayOnceASecondWhereAFramesTimeWent) {
    start_display();
    const fs::path data = dir_ / "data";
    program_ = spawn({RAYDEMO_BINARY, "--windowed", "--no-vsync", "--stats", "--data", data.string()},
                     {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, (dir_ / "raydemo.out").string());
    ASSERT_GT(program_, 0);
    std::string window = wait_for_window(display_, data / "avri.log", program_, 60);
    ASSERT_FALSE(window.empty()) << "no window within 60 s: " << read_text(dir_ / "raydemo.out");
    ASSERT_EQ(wait_for(program_, 4.5), -1) << read_text(dir_ / "raydemo.out");
    ASSERT_EQ(escape_until_it_ends(window), 0) << read_text(dir_ / "raydemo.out");

    const std::regex line(R"(raydemo: ([0-9.]+) frames per second; a frame: render ([0-9.]+) ms, conversion )"
                          R"(([0-9.]+) ms, present ([0-9.]+) ms)");
    std::istringstream out(read_text(dir_ / "raydemo.out"));
    int seconds = 0;
    for (std::string text; std::getline(out, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        ++seconds;
        const double fps = std::stod(m[1].str());
        const double ms = std::stod(m[2].str()) + std::stod(m[3].str()) + std::stod(m[4].str());
        EXPECT_GT(fps, 0.0) << text;
        EXPECT_GT(std::stod(m[2].str()), 0.0) << "a frame takes some rendering: " << text;
        EXPECT_LE(fps * ms, 1000.0 * 1.05) << "more time in frames than the second had: " << text;
    }
    EXPECT_GE(seconds, 2) << "a line a second over more than four seconds: " << read_text(dir_ / "raydemo.out");
}

// A window resized far past what the renderer takes (here without a window
// manager, so nothing but the program stops it) is brought back within the
// renderer's limit, and the show goes on; it used to crash inside the renderer,
// also when a resize came between the program's look at the size and the present.
TEST_F(WindowEndToEnd, AWindowResizedPastTheRenderersLimitIsBroughtBack) {
    start_display();
    program_ = spawn({RAYDEMO_BINARY, "--windowed", "--no-sound", "--data", (dir_ / "data").string()},
                     {"DISPLAY=" + display_}, (dir_ / "raydemo.out").string());
    ASSERT_GT(program_, 0);
    std::string window = wait_for_window(display_, dir_ / "data" / "avri.log", program_, 60);
    ASSERT_FALSE(window.empty()) << "no window within 60 s: " << read_text(dir_ / "raydemo.out");

    auto size = [&](int* w, int* h) {
        std::smatch m;
        std::string geometry = xdotool("getwindowgeometry " + window);
        if (!std::regex_search(geometry, m, std::regex(R"(Geometry: ([0-9]+)x([0-9]+))"))) return false;
        *w = std::stoi(m[1].str());
        *h = std::stoi(m[2].str());
        return true;
    };
    // Past the limit and back, ten times over, while frames are drawn.
    std::string burst;
    for (int i = 0; i < 10; ++i)
        burst += " windowsize " + window + " 32767 32767 sleep 0.05 windowsize " + window + " 640 400 sleep 0.05";
    xdotool(burst);
    ASSERT_EQ(wait_for(program_, 1.0), -1) << "resized back and forth: " << read_text(dir_ / "raydemo.out");

    // A frame at 16384 x 16384 (a gigabyte of window surface) takes seconds
    // under ASan beside other builds: the program may take a while to look.
    for (const char* wanted : {"32767 32767", "32767 200", "320 32767"}) {
        xdotool("windowsize " + window + " " + wanted);
        int w = 0, h = 0;
        const auto asked = clock_type::now();
        while (!(size(&w, &h) && w <= 16384 && h <= 16384) && clock_type::now() < asked + std::chrono::seconds(120))
            ASSERT_EQ(wait_for(program_, 0.2), -1) << wanted << ": " << read_text(dir_ / "raydemo.out");
        const double waited = std::chrono::duration<double>(clock_type::now() - asked).count();
        EXPECT_LE(w, 16384) << wanted << ", after " << waited << " s: " << read_text(dir_ / "raydemo.out");
        EXPECT_LE(h, 16384) << wanted << ", after " << waited << " s";
        EXPECT_GE(w, 320) << wanted << ": only the side past the limit shrinks";
        ASSERT_EQ(wait_for(program_, 1.0), -1) << wanted << ": " << read_text(dir_ / "raydemo.out");
        xdotool("windowsize " + window + " 640 400");  // small again before the next
    }

    int code = escape_until_it_ends(window);
    ASSERT_GE(code, 0) << "Escape did not end the show";
    EXPECT_EQ(code, 0) << read_text(dir_ / "raydemo.out");
}

// A live show whose picture follows the window, dumped while the window is
// resized: every PNG has the size its frame had (the window's, rounded down to
// whole blocks), and each line of rows.txt has its PNG. The dump used to
// encode the queued pictures at the size of the moment, reading past the end
// of the smaller ones; the sanitizer builds run this too.
TEST_F(WindowEndToEnd, ADumpOfAWindowThatChangesSizeKeepsEachFramesSize) {
    start_display();
    const fs::path frames = dir_ / "frames";
    program_ = spawn({RAYDEMO_BINARY, "--windowed", "--no-sound", "--resolution", "window", "--threads", "3",
                      "--data", (dir_ / "data").string(), "--dump", frames.string()},
                     {"DISPLAY=" + display_}, (dir_ / "raydemo.out").string());
    ASSERT_GT(program_, 0);
    std::string window = wait_for_window(display_, dir_ / "data" / "avri.log", program_, 60);
    ASSERT_FALSE(window.empty()) << "no window within 60 s: " << read_text(dir_ / "raydemo.out");

    auto frames_written = [&] {
        std::istringstream rows(read_text(frames / "rows.txt"));
        int count = 0;
        for (std::string line; std::getline(rows, line);) ++count;
        return count;
    };
    // Each size for a few frames; the window manager-less display gives the
    // window exactly the size asked for.
    const std::vector<std::pair<int, int>> sizes = {{802, 603}, {324, 208}, {1000, 700}, {96, 64}, {644, 405}};
    for (const auto& [w, h] : sizes) {
        xdotool("windowsize " + window + " " + std::to_string(w) + " " + std::to_string(h));
        const int before = frames_written();
        auto until = clock_type::now() + std::chrono::seconds(30);
        while (frames_written() < before + 4 && clock_type::now() < until)
            ASSERT_EQ(wait_for(program_, 0.1), -1) << w << "x" << h << ": " << read_text(dir_ / "raydemo.out");
    }
    int code = escape_until_it_ends(window);
    ASSERT_GE(code, 0) << "Escape did not end the show";
    ASSERT_EQ(code, 0) << read_text(dir_ / "raydemo.out");

    std::set<std::pair<uint32_t, uint32_t>> allowed = {{640, 400}};  // the window's first size
    for (const auto& [w, h] : sizes) allowed.insert({uint32_t(w & ~3), uint32_t(h & ~7)});
    std::set<std::pair<uint32_t, uint32_t>> seen;
    std::istringstream rows(read_text(frames / "rows.txt"));
    long long n = 0;
    float t = 0.0f;
    int count = 0;
    while (rows >> n >> t) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05lld.png", n);
        rgb_image image;
        ASSERT_TRUE(read_png(frames / name, &image)) << name;
        EXPECT_TRUE(allowed.count({image.width, image.height})) << name << " is " << image.width << "x" << image.height;
        seen.insert({image.width, image.height});
        ++count;
    }
    EXPECT_GT(count, 10);
    EXPECT_GE(seen.size(), 4u) << "the frames followed the window through its sizes";
}

// An X server with only its built-in fonts, which SDL's message boxes cannot
// use: the terminal says that the start question cannot be asked and why, and
// the show plays in a window; an error box that cannot be shown leaves its
// message on the terminal, saying so.
TEST_F(WindowEndToEnd, BoxesThatCannotBeShownSayWhyAndWhatHappensInstead) {
    start_display({"-fp", "built-ins"});
    const fs::path data = dir_ / "data";
    const std::string out = (dir_ / "raydemo.out").string();
    program_ = spawn({RAYDEMO_BINARY, "--data", data.string()}, {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, out);
    ASSERT_GT(program_, 0);
    std::string window = wait_for_window(display_, data / "avri.log", program_, 60);
    ASSERT_FALSE(window.empty()) << "no window within 60 s: " << read_text(out);
    EXPECT_NE(xdotool("getwindowgeometry " + window).find("Geometry: 640x400"), std::string::npos)
        << "a window, not full screen";
    EXPECT_EQ(escape_until_it_ends(window), 0);
    const std::regex question(R"(\nraydemo: "semmosta\?" cannot be shown \(.+\); taken as No: the show plays in a window\n)");
    EXPECT_TRUE(std::regex_search(read_text(out), question)) << read_text(out);

    fs::remove(data / "worms.16");
    program_ = spawn({RAYDEMO_BINARY, "--windowed", "--data", data.string()},
                     {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, out);
    int code = wait_for(program_, 60);
    if (code >= 0) program_ = -1;
    EXPECT_EQ(code, 1);
    const std::regex error(R"(raydemo: Error: cannot open the data file "worms.16" [^\n]*\n)"
                           R"(raydemo: the "Error" box cannot be shown \(.+\); its message is the line above\n)");
    EXPECT_TRUE(std::regex_search(read_text(out), error)) << read_text(out);
}
