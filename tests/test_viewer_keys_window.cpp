// The viewer's keys in a real window on a virtual X display (SDL's dummy
// audio driver): --start and --geometry, the seeks against the rows the show
// renders, the volume, a screenshot that cannot be written and why, a pause
// that costs next to nothing, F1's panel, Q, and the window and the volume
// remembered from one show to the next.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "png_file.h"
#include "viewer_window_fixture.h"

namespace {

using namespace viewer_window;

class ViewerKeysEndToEnd : public viewer_window_test {};

// The process's CPU time (user and system) in seconds.
double cpu_seconds(pid_t pid) {
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    // The name (field 2) is in parentheses and may hold spaces: read past it.
    std::string text = in.str();
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    if (fields.size() < 13) return -1.0;
    // Fields 14 and 15 of the line are the 12th and 13th after the name.
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

// --start and --geometry, the seek keys against the rows the show renders,
// the volume keys, a screenshot that cannot be written, a pause that costs
// next to nothing, Q, and the window and volume remembered at the end.
TEST_F(ViewerKeysEndToEnd, StartSeekVolumeAndAPauseThatSleeps) {
    const fs::path not_a_folder = dir_ / "data" / "loko.raw" / "shots";
    // Rows the music played from `since` to now, and a row more for the frame under way.
    constexpr double rows_per_second = 125.0 * 2.0 / 5.0 / 6.0;
    auto rows_in = [](clock_type::time_point since) {
        return static_cast<float>(std::chrono::duration<double>(clock_type::now() - since).count() * rows_per_second) +
               1.0f;
    };
    // --start 260: 60 rows (7 s) to the next pattern, so that a slow start on a
    // busy machine still has the first seek go to 320.
    const auto spawned = clock_type::now();
    program_ = spawn({RAYDEMO_BINARY, "--windowed", "--start", "260", "--geometry", "400x250+60+40", "--data",
                      (dir_ / "data").string(), "--dump", (dir_ / "frames").string(), "--screenshot-dir",
                      not_a_folder.string()},
                     {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, (dir_ / "raydemo.out").string(), dir_.string());
    ASSERT_GT(program_, 0);
    window_ = wait_for_window(display_, dir_ / "data" / "avri.log", program_, 60);
    ASSERT_FALSE(window_.empty()) << "no window within 60 s: " << output();
    auto rows = [&] { return dumped_rows(dir_ / "frames" / "rows.txt"); };
    auto deadline = clock_type::now() + std::chrono::seconds(60);
    while (rows().size() < 5) {
        ASSERT_LT(clock_type::now(), deadline) << "no frames within 60 s: " << output();
        ASSERT_EQ(wait_for(program_, 0.2), -1) << output();
    }
    EXPECT_GE(rows().front().second, 260.0f) << "--start 260: the first frame";
    EXPECT_LT(rows().front().second, std::min(320.0f, 260.0f + rows_in(spawned))) << "--start 260: the first frame";

    // Each seek: the next frames start at the pattern it names (or as much
    // later as the time since the key, on a busy machine), and the rows go on
    // from there.
    struct seek_key { const char* key; float row; };
    for (const seek_key& s : {seek_key{"Right", 320}, seek_key{"Left", 256}, seek_key{"Left", 192}, seek_key{"Home", 0}}) {
        const size_t before = rows().size();
        const auto pressed = clock_type::now();
        press(s.key);
        char line[32];
        std::snprintf(line, sizeof line, "raydemo: row %.0f\n", static_cast<double>(s.row));
        ASSERT_TRUE(wait_text(line, 20)) << s.key << ": " << output();
        deadline = clock_type::now() + std::chrono::seconds(30);
        std::vector<std::pair<long long, float>> now;
        size_t at = before;
        for (;;) {
            now = rows();
            // Within the pattern: no frame from before the seek counts.
            const float last = std::min(s.row + 64.0f, s.row + rows_in(pressed));
            while (at < now.size() && !(now[at].second >= s.row && now[at].second < last)) ++at;
            if (at + 3 < now.size()) break;
            ASSERT_LT(clock_type::now(), deadline) << s.key << ": no frames from row " << s.row << " on";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (size_t i = at + 1; i < now.size(); ++i)
            ASSERT_GE(now[i].second, now[i - 1].second) << s.key << ": frame " << now[i].first << " went back";
    }

    press("m");
    EXPECT_TRUE(wait_text("raydemo: muted", 20)) << output();
    press("minus");
    EXPECT_TRUE(wait_text("raydemo: volume 90 %", 20)) << output();
    press("F12");
    EXPECT_TRUE(wait_text("raydemo: no screenshot: cannot use \"" + not_a_folder.string() + "\": Not a directory", 20))
        << output();

    // Paused, the program sleeps on its queue: next to no CPU time.
    press("space");
    ASSERT_TRUE(wait_text("paused at row", 20)) << output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu_before = cpu_seconds(program_);
    const auto wall_before = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpu = cpu_seconds(program_) - cpu_before;
    const double wall = std::chrono::duration<double>(clock_type::now() - wall_before).count();
    ASSERT_GE(cpu_before, 0.0);
    EXPECT_LT(cpu / wall, 0.05) << "paused, it used " << 100.0 * cpu / wall << " % of a core (a second of it while playing)";
    std::printf("paused: %.2f %% of a core\n", 100.0 * cpu / wall);

    press("q");
    const int code = wait_for(program_, 30);
    program_ = -1;
    EXPECT_EQ(code, 0) << "Q ends the show: " << output();
    // What the next show in a window starts from: the window as --geometry put it, the volume.
    const std::string memory = read_text(dir_ / "state" / "raydemo" / "viewer");
    EXPECT_NE(memory.find("window = 400x250+60+40\n"), std::string::npos) << memory;
    EXPECT_NE(memory.find("volume = 90\n"), std::string::npos) << memory;
}

// The window opens as it was left, and F1 shows the keys over the picture.
TEST_F(ViewerKeysEndToEnd, TheWindowComesBackAsItWasLeftAndF1ShowsTheKeys) {
    fs::create_directories(dir_ / "state" / "raydemo");
    std::ofstream(dir_ / "state" / "raydemo" / "viewer") << "window = 480x300+120+90\nvolume = 40\n";
    program_ = spawn({RAYDEMO_BINARY, "--windowed", "--data", (dir_ / "data").string()},
                     {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, (dir_ / "raydemo.out").string(), dir_.string());
    ASSERT_GT(program_, 0);
    window_ = wait_for_window(display_, dir_ / "data" / "avri.log", program_, 60);
    ASSERT_FALSE(window_.empty()) << "no window within 60 s: " << output();
    EXPECT_TRUE(wait_geometry("480x300", 20)) << xdotool("getwindowgeometry " + window_);

    // Paused, the picture holds still: all that F1 changes is the panel in the middle.
    press("space");
    ASSERT_TRUE(wait_text("paused at row", 20)) << output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto screen = [&](const char* name) {
        rgb_image image;
        const fs::path file = dir_ / name;
        EXPECT_EQ(std::system(("DISPLAY=" + display_ + " timeout 20 import -window root " + file.string()).c_str()), 0);
        EXPECT_TRUE(read_png(file, &image)) << file;
        return image;
    };
    const rgb_image plain = screen("plain.png");
    press("F1");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const rgb_image panel = screen("panel.png");
    ASSERT_EQ(plain.rgb.size(), panel.rgb.size());
    auto changed = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const size_t i = (static_cast<size_t>(y) * plain.width + x) * 3;
                n += plain.rgb[i] != panel.rgb[i] || plain.rgb[i + 1] != panel.rgb[i + 1] ||
                     plain.rgb[i + 2] != panel.rgb[i + 2];
            }
        return n;
    };
    // The client area: the frame's corner at (120, 90), then the frame's own widths.
    const int cx = 120 + 240, cy = 90 + 150;
    EXPECT_GT(changed(cx - 60, cy - 30, cx + 60, cy + 30), 1000) << "no panel in the middle of the window";
    EXPECT_EQ(changed(0, 0, 100, 80), 0) << "outside the window nothing changed";
    press("space");
    press("Escape");
    const int code = wait_for(program_, 30);
    program_ = -1;
    EXPECT_EQ(code, 0) << output();
    const std::string memory = read_text(dir_ / "state" / "raydemo" / "viewer");
    EXPECT_NE(memory.find("window = 480x300+120+90\n"), std::string::npos) << "where it was left, unmoved: " << memory;
    EXPECT_NE(memory.find("volume = 40\n"), std::string::npos) << memory;
}
