// The viewer's keys and window: which key does what, screenshots that never
// overwrite, the window made to fit, and a pause that stops the clock and the
// show together.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame_buffer.h"
#include "app/frame_loop.h"
#include "app/music_clock.h"
#include "app/video/surface.h"
#include "app/video/videowin.h"
#include "app/viewer_controls.h"
#include "fake_display.h"
#include "platform/audible_clock.h"
#include "platform/system.h"
#include "show/show_reset.h"

namespace {

namespace fs = std::filesystem;

window_message key(uint32_t k) { return {window_message_code::key_down, k}; }

}  // namespace

TEST(ViewerKeys, EachKeyAndWhatItDoes) {
    struct Case { window_message msg; viewer_action action; const char* what; };
    const Case cases[] = {
        {key(key_return | key_alt), viewer_action::toggle_fullscreen, "Alt+Enter"},
        {key(key_f11), viewer_action::toggle_fullscreen, "F11"},
        {key(key_space), viewer_action::toggle_pause, "Space"},
        {key(key_f12), viewer_action::screenshot, "F12"},
        {key(key_return), viewer_action::none, "Enter alone"},
        {key(key_space | key_alt), viewer_action::none, "Alt+Space belongs to the window manager"},
        {key(key_escape), viewer_action::none, "Escape is the window's (it ends the show)"},
        {key(key_other), viewer_action::none, "any other key"},
        {{window_message_code::move, key_f12}, viewer_action::none, "not a key"},
    };
    for (const Case& c : cases) EXPECT_EQ(viewer_action_for(c.msg), c.action) << c.what;
}

TEST(ViewerKeys, EscapeEndsTheShowWithOrWithoutAlt) {
    fake_display d;
    videowin v(nullptr, headless_system());
    v.set_instance(&d);
    for (uint32_t k : {key_escape, key_escape | key_alt}) {
        d.quit_posted = false;
        v.window_proc(key(k));
        EXPECT_TRUE(d.quit_posted) << k;
    }
    d.quit_posted = false;
    v.window_proc(key(key_f12));
    EXPECT_FALSE(d.quit_posted);
}

TEST(Screenshot, TakesTheFirstFreeNumberAndNeverOverwrites) {
    fs::path dir = fs::temp_directory_path() / ("raydemo_shots_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "raydemo-shot-0001.png") << "earlier";
    std::ofstream(dir / "raydemo-shot-0003.png") << "earlier";
    EXPECT_EQ(next_screenshot_path(dir.string()), (dir / "raydemo-shot-0002.png").string()) << "the gap first";

    std::vector<uint16_t> picture(frame_width * frame_height);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    EXPECT_EQ(write_screenshot(dir.string(), picture.data()), (dir / "raydemo-shot-0002.png").string());
    EXPECT_EQ(write_screenshot(dir.string(), picture.data()), (dir / "raydemo-shot-0004.png").string());
    std::ifstream earlier(dir / "raydemo-shot-0001.png");
    std::string text;
    earlier >> text;
    EXPECT_EQ(text, "earlier") << "an earlier file is never overwritten";

    // The file holds the picture, expanded to 8 bits as --dump does.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "raydemo-shot-0004.png").c_str()));
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 200u);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    for (size_t i = 0; i < picture.size(); i += 997) {
        uint16_t v = picture[i];
        ASSERT_EQ(rgb[3 * i], (v >> 11) << 3) << "pixel " << i;
        ASSERT_EQ(rgb[3 * i + 1], ((v >> 5) & 63) << 2) << "pixel " << i;
        ASSERT_EQ(rgb[3 * i + 2], (v & 31) << 3) << "pixel " << i;
    }
    fs::remove_all(dir);
}

TEST(WindowFit, TooLargeWindowsShrinkToTheScreenWithTheirAspect) {
    struct Case { int32_t screen_w, screen_h; display_rect frame; int32_t base_w, base_h; bool whole;
                  int32_t want_w, want_h, w, h; const char* what; };
    const Case cases[] = {
        {1024, 768, {3, 22, 3, 3}, 320, 200, false, 320, 200, 320, 200, "x1 fits"},
        {1024, 768, {3, 22, 3, 3}, 320, 200, false, 1280, 800, 1018, 636, "x4 shrinks, aspect kept"},
        {1024, 768, {3, 22, 3, 3}, 320, 200, true, 1280, 800, 960, 600, "whole multiples: x3"},
        {300, 200, {0, 0, 0, 0}, 320, 200, true, 320, 200, 300, 187, "not even x1 fits"},
        {1024, 768, {0, 0, 0, 0}, 320, 240, false, 1280, 960, 1024, 768, "4:3 picture"},
        {0, 0, {3, 22, 3, 3}, 320, 200, false, 1280, 800, 1280, 800, "screen size unknown"},
    };
    for (const Case& c : cases) {
        int32_t w = c.want_w, h = c.want_h;
        fit_client_size(c.screen_w, c.screen_h, c.frame, c.base_w, c.base_h, c.whole, &w, &h);
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
    }
}

TEST(WindowFit, ScaledWindowIsCentredAtItsNewSize) {
    fake_display d;
    d.frame = {3, 22, 3, 3};
    surface s{0, 0, 0, nullptr, nullptr};
    videowin v(nullptr, headless_system());
    v.set_instance(&d);
    v.set_client_size(640, 400, false);
    ASSERT_EQ(v.open(s, 320, 200, 16, 0), 0);
    EXPECT_EQ(d.calls[1], "window win32 tresk 2 640x400 framed");
    EXPECT_NE(std::find(d.calls.begin(), d.calls.end(), "move 189,171"), d.calls.end())
        << "(1024 - 646) / 2, (768 - 425) / 2";
    EXPECT_EQ(s.width, 320) << "the picture keeps its size";
}

TEST(PauseClock, TheHeardSampleStaysDuringAPauseAndGoesOnWithoutAJump) {
    audible_clock c;
    const int64_t hz = 1000000;  // counter ticks per second
    audible_clock_reset(c, 44100.0, hz, 0);
    int64_t now = 0;
    for (int i = 0; i < 50; ++i, now += hz / 100) audible_clock_callback(c, now, 441);  // 10 ms buffers
    int64_t before = audible_clock_sample(c, now);
    audible_clock_pause(c, now);
    EXPECT_EQ(audible_clock_sample(c, now + hz), before) << "one second into the pause";
    EXPECT_EQ(audible_clock_sample(c, now + 3 * hz), before) << "three seconds into the pause";
    now += 3 * hz;
    audible_clock_resume(c, now);
    EXPECT_EQ(audible_clock_sample(c, now), before) << "resuming does not jump";
    for (int i = 0; i < 10; ++i, now += hz / 100) audible_clock_callback(c, now, 441);
    EXPECT_NEAR(static_cast<double>(audible_clock_sample(c, now)), static_cast<double>(before + 4410), 441.0)
        << "0.1 s after resuming the clock is 0.1 s on";
}

namespace {

// A queue that hands out Space at once, then Space again after a few waits.
struct pause_display final : fake_display {
    int waits = 0;
    int presents = 0;
    void wait_message(int32_t) override {
        if (++waits == 3) queue.push_back(key(key_space));
    }
    void blit(const display_rect&) override { ++presents; }
};

struct counting_clock final : show_clock {
    int asked = 0;
    std::vector<bool> pauses;
    bool next_row_time(float* t) override {
        if (asked == 2) return false;
        *t = static_cast<float>(asked++) * 3.0f;
        return true;
    }
    void set_paused(bool p) override { pauses.push_back(p); }
};

}  // namespace

TEST(PauseLoop, NoFrameIsComputedWhilePausedAndThePictureStaysShown) {
    reset_show_state();
    pause_display d;
    surface s{0, 0, 0, nullptr, nullptr};
    videowin v(nullptr, headless_system());
    v.set_instance(&d);
    ASSERT_EQ(v.open(s, 320, 200, 16, 0), 0);
    d.queue.push_back(key(key_space));
    counting_clock clock;
    window_message message{window_message_code::none, 0};
    frame_loop_io io{&clock, &v, &s, &d, nullptr, &message, false, ""};
    ASSERT_TRUE(frame_loop(io));
    EXPECT_EQ(clock.asked, 2) << "both frames ran, none while paused";
    EXPECT_EQ(clock.pauses, (std::vector<bool>{true, false})) << "the clock was stopped and started again";
    EXPECT_EQ(d.waits, 3);
    EXPECT_EQ(d.presents, 2 + 3) << "each frame, and the still picture at every wait";
    reset_show_state();
}
