#pragma once
// Shared by the tests of the viewer in a real window: a private Xvfb display
// (with openbox when it is there), the program in it, its keys pressed with
// xdotool, and what it printed and dumped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x_session.h"

namespace viewer_window {

using namespace x_session;

// Rows of rows.txt as "frame row" pairs.
inline std::vector<std::pair<long long, float>> dumped_rows(const fs::path& path) {
    std::istringstream in(read_text(path));
    std::vector<std::pair<long long, float>> rows;
    long long n;
    float t;
    while (in >> n >> t) rows.emplace_back(n, t);
    return rows;
}

class viewer_window_test : public x_test {
protected:
    void SetUp() override {
        NEED_TOOLS("Xvfb", "xdotool", "openbox", "import");
        dir_ = make_run_dir("raydemo_viewer_");
        start_display_and_window_manager();
    }
    void TearDown() override {
        kill_group(program_);
        kill_group(wm_);
        x_test::TearDown();
    }

    void start_display_and_window_manager() {
        start_display();
        if (HasFatalFailure()) return;
        // Desktop full screen is the window manager's to grant; without one the
        // switch cannot show on the screen. A window mapped while openbox is
        // still starting is never mapped (and SDL waits for it for ever): the
        // show starts once openbox has run its start-up command.
        const fs::path ready = dir_ / "wm-ready";
        wm_ = spawn({"openbox", "--startup", "touch " + ready.string()}, {"DISPLAY=" + display_},
                    (dir_ / "wm.log").string());
        auto deadline = clock_type::now() + std::chrono::seconds(60);
        while (!fs::exists(ready) && clock_type::now() < deadline && wait_for(wm_, 0.1) < 0) {
        }
        ASSERT_TRUE(fs::exists(ready)) << "openbox did not start within 60 s: " << read_text(dir_ / "wm.log");
    }

    void press(const std::string& keys) {
        xdotool("windowfocus " + window_);
        xdotool("key " + keys);
    }
    // Polls until the program's output holds `text`; false if it does not in time.
    bool wait_text(const std::string& text, double seconds) {
        auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
        while (clock_type::now() < deadline) {
            if (output().find(text) != std::string::npos) return true;
            if (wait_for(program_, 0.1) >= 0) break;
        }
        return output().find(text) != std::string::npos;
    }
    bool wait_geometry(const std::string& size, double seconds) {
        auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
        while (clock_type::now() < deadline) {
            if (xdotool("getwindowgeometry " + window_).find("Geometry: " + size) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::string window_;
    pid_t wm_ = -1;
};

}  // namespace viewer_window
