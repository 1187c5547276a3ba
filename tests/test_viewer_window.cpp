// The viewer keys in a real window on a virtual X display (SDL's dummy audio
// driver): Space pauses and resumes without a jump in the show's time, F12
// writes a screenshot that equals the frame shown, Alt+Enter switches to
// desktop full screen and back, Escape still ends the show with 0.
#include <gtest/gtest.h>

#include "png_file.h"
#include "viewer_window_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "std_regex.h"

namespace {

using namespace viewer_window;

class ViewerWindowEndToEnd : public viewer_window_test {
protected:
    // Polls until the program's output matches `pattern`; the match or empty.
    std::smatch wait_output(const std::string& pattern, double seconds) {
        std::regex re(pattern);
        auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
        static std::string text;
        std::smatch m;
        while (clock_type::now() < deadline) {
            text = output();
            if (std::regex_search(text, m, re)) return m;
            if (wait_for(program_, 0.1) >= 0) break;
        }
        return std::smatch();
    }
};

}  // namespace

TEST_F(ViewerWindowEndToEnd, PauseScreenshotFullScreenAndEscape) {
    program_ = spawn({RAYDEMO_BINARY, "--windowed", "--scale", "1", "--data", (dir_ / "data").string(), "--dump",
                      (dir_ / "frames").string()},
                     {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, (dir_ / "raydemo.out").string(), dir_.string());
    ASSERT_GT(program_, 0);
    window_ = wait_for_window(display_, dir_ / "data" / "avri.log", program_, 60);
    ASSERT_FALSE(window_.empty()) << "no window within 60 s: " << output() << "\nits log:\n"
                                  << read_text(dir_ / "data" / "avri.log") << "\nthe windows:\n"
                                  << run_capture("DISPLAY=" + display_ + " timeout 10 xwininfo -root -tree 2>&1")
                                  << "\nopenbox:\n" << read_text(dir_ / "wm.log");
    // Play on until the bright second scene (row 64 on) fills the picture.
    auto deadline = clock_type::now() + std::chrono::seconds(60);
    for (;;) {
        auto rows = dumped_rows(dir_ / "frames" / "rows.txt");
        if (!rows.empty() && rows.back().second >= 70.0f) break;
        ASSERT_LT(clock_type::now(), deadline) << "the show did not reach row 70 within 60 s";
        ASSERT_EQ(wait_for(program_, 0.2), -1) << output();
    }

    // Space: the show stops where it is; no frame is made while paused.
    press("space");
    std::smatch paused = wait_output(R"(paused at row ([0-9.]+))", 20);
    ASSERT_FALSE(paused.empty()) << "Space did not pause: " << output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    size_t frames_paused = dumped_rows(dir_ / "frames" / "rows.txt").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(dumped_rows(dir_ / "frames" / "rows.txt").size(), frames_paused) << "frames made while paused";

    // F12 while paused: the file is the frame that was dumped, and the screen shows it.
    press("F12");
    std::smatch shot = wait_output(R"re(screenshot "([^"]+)" \(frame ([0-9]+),)re", 20);
    ASSERT_FALSE(shot.empty()) << "F12 wrote no screenshot: " << output();
    fs::path shot_path = dir_ / shot[1].str();
    EXPECT_EQ(fs::path(shot[1].str()).filename(), "raydemo-shot-0001.png");
    char dumped[32];
    std::snprintf(dumped, sizeof dumped, "frame_%05d.png", std::stoi(shot[2].str()));
    rgb_image picture, frame;
    ASSERT_TRUE(read_png(shot_path, &picture)) << shot_path;
    ASSERT_TRUE(read_png(dir_ / "frames" / dumped, &frame)) << dumped;
    ASSERT_EQ(picture.width, 320u);
    ASSERT_EQ(picture.height, 200u);
    EXPECT_TRUE(picture.rgb == frame.rgb) << "the screenshot is not the frame " << dumped;
    // The window shows the same picture (up to how the display widens RGB565).
    std::string geometry = xdotool("getwindowgeometry " + window_);
    std::smatch pos;
    ASSERT_TRUE(std::regex_search(geometry, pos, std::regex(R"(Position: ([0-9]+),([0-9]+))"))) << "[" << geometry << "] " << window_;
    int x_reported = std::stoi(pos[1].str()), y_reported = std::stoi(pos[2].str());
    fs::path root = dir_ / "root.png";
    ASSERT_EQ(std::system(("DISPLAY=" + display_ + " timeout 20 import -window root " + root.string()).c_str()), 0);
    rgb_image screen;
    ASSERT_TRUE(read_png(root, &screen));
    // A window manager's frame can shift what the reported position means:
    // look for the picture near it. The top rows hold the on-screen note
    // ("Saved raydemo-shot-0001.png"), which the file must not have.
    constexpr int note_rows = 40;
    auto difference = [&](int x0, int y0, int step, int first_row, int last_row) {
        int worst = 0;
        for (int y = first_row; y < last_row; y += step)
            for (int x = 0; x < 320; x += step)
                for (int c = 0; c < 3; ++c) {
                    int a = picture.rgb[(static_cast<size_t>(y) * 320 + x) * 3 + c];
                    int b = screen.rgb[(static_cast<size_t>(y0 + y) * screen.width + x0 + x) * 3 + c];
                    worst = std::max(worst, std::abs(a - b));
                }
        return worst;
    };
    int best_x = x_reported, best_y = y_reported, best = 256;
    for (int y0 = std::max(0, y_reported - 60); y0 <= std::min<int>(screen.height - 200, y_reported + 40); ++y0)
        for (int x0 = std::max(0, x_reported - 40); x0 <= std::min<int>(screen.width - 320, x_reported + 40); ++x0) {
            int d = difference(x0, y0, 5, note_rows, 200);
            if (d < best) {
                best = d;
                best_x = x0;
                best_y = y0;
            }
        }
    int worst = difference(best_x, best_y, 1, note_rows, 200);
    EXPECT_LE(worst, 7) << "the screen differs from the screenshot by up to " << worst;
    EXPECT_GT(difference(best_x, best_y, 1, 0, note_rows), 100) << "the note is on the screen";

    // Space again: the show goes on from the same row, not from the time that passed.
    auto before = dumped_rows(dir_ / "frames" / "rows.txt");
    ASSERT_FALSE(before.empty());
    press("space");
    ASSERT_FALSE(wait_output("resumed", 20).empty()) << output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    auto after = dumped_rows(dir_ / "frames" / "rows.txt");
    ASSERT_GT(after.size(), before.size()) << "no frames after resuming";
    float gap = after[before.size()].second - before.back().second;
    EXPECT_GE(gap, 0.0f);
    // The first frame after resuming is one frame's time later: under a loaded
    // host's sanitizer build that was up to half a second (four rows).
    EXPECT_LT(gap, 8.0f) << "after a pause of more than two seconds (about 20 rows) the show jumped " << gap << " rows";

    // Alt+Enter: desktop full screen, then back to the window.
    press("alt+Return");
    if (wm_ > 0) {
        EXPECT_TRUE(wait_geometry("1024x768", 20)) << xdotool("getwindowgeometry " + window_);
        press("alt+Return");
        EXPECT_TRUE(wait_geometry("320x200", 20)) << xdotool("getwindowgeometry " + window_);
    } else {
        std::printf("no window manager (openbox): the full-screen switch is pressed but not measured\n");
        press("alt+Return");
    }
    EXPECT_EQ(output().find("cannot switch"), std::string::npos) << output();

    int code = -1;
    deadline = clock_type::now() + std::chrono::seconds(30);
    while (code < 0 && clock_type::now() < deadline) {
        press("Escape");
        code = wait_for(program_, 1.0);
    }
    ASSERT_GE(code, 0) << "Escape did not end the show";
    program_ = -1;
    EXPECT_EQ(code, 0) << output();
}
