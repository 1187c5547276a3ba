// The viewer's keys and window: which key does what, screenshots that never
// overwrite, the window made to fit, and a pause that stops the clock and the
// show together.
#include <gtest/gtest.h>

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
#include "png_file.h"
#include "fake_display.h"
#include "platform/audible_clock.h"
#include "platform/system.h"
#include "show/show_state.h"
#include "show_data.h"
#include "test_dir.h"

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
    const fs::path dir = fresh_test_dir("raydemo_shots_");
    std::ofstream(dir / "raydemo-shot-0001.png") << "earlier";
    std::ofstream(dir / "raydemo-shot-0003.png") << "earlier";
    EXPECT_EQ(next_screenshot_path(dir.string()), (dir / "raydemo-shot-0002.png").string()) << "the gap first";

    std::vector<uint16_t> pixels(design_width * design_height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    const picture shot = {design_width, design_height, pixels.data()};
    EXPECT_EQ(write_screenshot(dir.string(), shot), (dir / "raydemo-shot-0002.png").string());
    EXPECT_EQ(write_screenshot(dir.string(), shot), (dir / "raydemo-shot-0004.png").string());
    std::ifstream earlier(dir / "raydemo-shot-0001.png");
    std::string text;
    earlier >> text;
    EXPECT_EQ(text, "earlier") << "an earlier file is never overwritten";

    // The file holds the picture, expanded to 8 bits as --dump does.
    rgb_image image;
    ASSERT_TRUE(read_png(dir / "raydemo-shot-0004.png", &image));
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 200u);
    const std::vector<uint8_t>& rgb = image.rgb;
    for (size_t i = 0; i < pixels.size(); i += 997) {
        uint16_t v = pixels[i];
        ASSERT_EQ(rgb[3 * i], (v >> 11) << 3) << "pixel " << i;
        ASSERT_EQ(rgb[3 * i + 1], ((v >> 5) & 63) << 2) << "pixel " << i;
        ASSERT_EQ(rgb[3 * i + 2], (v & 31) << 3) << "pixel " << i;
    }
    fs::remove_all(dir);
}

TEST(WindowFit, DefaultAndScaledSizesFitTheUsableArea) {
    struct Case { display_rect usable, frame; int32_t base_h, scale, w, h; const char* what; };
    const display_rect xvfb = {0, 0, 1024, 768}, none = {0, 0, 0, 0}, deco = {3, 22, 3, 3};
    const Case cases[] = {
        {xvfb, deco, 200, 1, 320, 200, "--scale 1 is the picture's own size"},
        {xvfb, deco, 200, 0, 640, 400, "default: x2 fits in 768 x 576 with the frame, x3 does not"},
        {{0, 30, 1280, 800}, {1, 28, 1, 1}, 200, 5, 960, 600, "--scale 5 on 1280 x 800: x3 is what fits, frame counted"},
        {{0, 30, 1280, 800}, {1, 28, 1, 1}, 200, 0, 640, 400, "default on 1280 x 800"},
        {{0, 0, 1920, 1050}, {0, 30, 0, 0}, 200, 0, 960, 600, "default on 1920 x 1080 less a panel"},
        {{0, 0, 2560, 1410}, {0, 30, 0, 0}, 200, 0, 1600, 1000, "default on 2560 x 1440"},
        {{0, 0, 1920, 1050}, {0, 30, 0, 0}, 240, 0, 960, 720, "4:3: multiples of 320 x 240"},
        {{0, 0, 1920, 1050}, {0, 30, 0, 0}, 240, 3, 960, 720, "--aspect 4:3 --scale 3"},
        {{0, 0, 300, 200}, none, 200, 1, 300, 187, "not even x1 fits: the aspect, shrunk"},
        {{0, 0, 300, 200}, none, 200, 0, 300, 187, "the default too"},
        {{0, 0, 0, 0}, deco, 200, 0, 320, 200, "usable area unknown: the picture's size"},
        {{0, 0, 0, 0}, deco, 200, 4, 1280, 800, "usable area unknown: as asked"},
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        window_client_size(c.usable, c.frame, 320, c.base_h, c.scale, &w, &h);
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
        if (c.usable.right > 0) {
            EXPECT_LE(w + c.frame.left + c.frame.right, c.usable.right - c.usable.left) << c.what;
            EXPECT_LE(h + c.frame.top + c.frame.bottom, c.usable.bottom - c.usable.top) << c.what;
        }
    }
}

namespace {

// A display with a panel at the top whose window manager tells the frame only
// once the window is shown.
struct panel_display final : fake_display {
    bool shown = false;
    display_rect usable_area() override { return {0, 40, 1280, 800}; }
    display_rect window_frame() override { return shown ? display_rect{2, 30, 2, 2} : display_rect{0, 0, 0, 0}; }
    void show_window() override {
        shown = true;
        fake_display::show_window();
    }
    void resize_window(int32_t w, int32_t h) override {
        calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
};

}  // namespace

TEST(WindowFit, ScaledWindowIsCentredInTheUsableAreaWithItsFrame) {
    fake_display d;
    d.frame = {3, 22, 3, 3};
    surface s{0, 0, 0, nullptr, nullptr};
    videowin v(nullptr, headless_system());
    v.set_instance(&d);
    v.set_window_size(2, false);
    ASSERT_EQ(v.open(s, 320, 200, 16, 0), 0);
    EXPECT_EQ(d.calls[1], "window win32 tresk 2 640x400 framed");
    EXPECT_NE(std::find(d.calls.begin(), d.calls.end(), "move 189,171"), d.calls.end())
        << "(1024 - 646) / 2, (768 - 425) / 2";
    EXPECT_EQ(s.width, 320) << "the picture keeps its size";

    // --scale 4 on 1280 x 760 usable: 1280 x 800 would not fit; once the frame
    // is known x3 does, centred below the panel.
    panel_display p;
    videowin big(nullptr, headless_system());
    big.set_instance(&p);
    big.set_window_size(4, false);
    ASSERT_EQ(big.open(s, 320, 200, 16, 0), 0);
    EXPECT_EQ(p.calls[1], "window win32 tresk 2 960x600 framed");
    auto at = [&](const char* call) { return std::find(p.calls.begin(), p.calls.end(), call) - p.calls.begin(); };
    EXPECT_LT(at("show"), at("move 158,104")) << p.calls.back() << ": (1280 - 964) / 2, 40 + (760 - 632) / 2";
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
    std::vector<std::string> feedback;  // notes and titles, in order
    void show_note(const char* text, int32_t ms) override {
        feedback.push_back("note " + std::string(text) + (ms ? " briefly" : ""));
    }
    void set_title(const char* title) override { feedback.push_back(std::string("title ") + title); }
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
    const auto show = built_show_data().new_show();
    pause_display d;
    surface s{0, 0, 0, nullptr, nullptr};
    videowin v(nullptr, headless_system());
    v.set_instance(&d);
    ASSERT_EQ(v.open(s, 320, 200, 16, 0), 0);
    d.queue.push_back(key(key_space));
    counting_clock clock;
    window_message message{window_message_code::none, 0};
    frame_loop_io io{show.get(), &clock, &v, &s, &d, nullptr, &message, false, ""};
    ASSERT_TRUE(frame_loop(io));
    EXPECT_EQ(clock.asked, 2) << "both frames ran, none while paused";
    EXPECT_EQ(clock.pauses, (std::vector<bool>{true, false})) << "the clock was stopped and started again";
    EXPECT_EQ(d.waits, 3);
    EXPECT_EQ(d.presents, 2 + 3) << "each frame, and the still picture at every wait";
    EXPECT_EQ(d.feedback, (std::vector<std::string>{"title win32 tresk 2 (paused)", "note Paused: Space resumes",
                                                     "title win32 tresk 2", "note "}))
        << "the pause shows on the screen and in the title while it lasts";
}
