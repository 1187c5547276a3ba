// The viewer's keys and window: which key does what, screenshots that never
// overwrite, the window made to fit, and a pause that stops the clock and the
// show together.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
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
#include "app/viewer_session.h"
#include "platform/sound.h"
#include "png_file.h"
#include "fake_display.h"
#include "platform/audible_clock.h"
#include "platform/system.h"
#include "show/show_frame.h"
#include "show/show_script.h"
#include "show/show_state.h"
#include "show_data.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

// Builds a key-down message. The argument may carry key_alt or key_repeat as extra bits beside the
// key, as the tables below use it.
window_message key(uint32_t k) { return {window_message_code::key_down, k}; }

}  // namespace

TEST(ViewerKeys, EachKeyAndWhatItDoes) {
    struct case_row { window_message msg; viewer_action action; const char* what; };
    // The difference between unknown and none matters: an unknown key brings up the hint, while
    // none stays silent. Auto-repeat keeps its action for volume and seeking, where holding the
    // key is useful. The other repeats shown give none, because a held toggle would flip back and
    // forth.
    const case_row cases[] = {
        {key(key_return | key_alt), viewer_action::toggle_fullscreen, "Alt+Enter"},
        {key(key_f11), viewer_action::toggle_fullscreen, "F11"},
        {key(key_space), viewer_action::toggle_pause, "Space"},
        {key(key_f12), viewer_action::screenshot, "F12"},
        {key(key_f1), viewer_action::toggle_keys, "F1"},
        {key(key_question), viewer_action::toggle_keys, "?"},
        {key(key_h), viewer_action::toggle_keys, "H"},
        {key(key_m), viewer_action::toggle_mute, "M"},
        {key(key_plus), viewer_action::volume_up, "+"},
        {key(key_minus), viewer_action::volume_down, "-"},
        {key(key_plus | key_repeat), viewer_action::volume_up, "+ held down goes on"},
        {key(key_left), viewer_action::seek_back, "Left"},
        {key(key_right | key_repeat), viewer_action::seek_forward, "Right held down goes on"},
        {key(key_home), viewer_action::seek_start, "Home"},
        {key(key_space | key_repeat), viewer_action::none, "Space held down pauses once"},
        {key(key_f1 | key_repeat), viewer_action::none, "F1 held down toggles once"},
        {key(key_return), viewer_action::unknown, "Enter alone"},
        {key(key_space | key_alt), viewer_action::unknown, "Alt+Space"},
        {key(key_escape), viewer_action::none, "Escape is the window's (it ends the show)"},
        {key(key_q), viewer_action::none, "so is Q"},
        {key(key_other), viewer_action::unknown, "any other key: the hint"},
        {key(key_other | key_repeat), viewer_action::none, "held down: one hint"},
        {{window_message_code::move, key_f12}, viewer_action::none, "not a key"},
    };
    for (const case_row& c : cases) EXPECT_EQ(viewer_action_for(c.msg), c.action) << c.what;
}

TEST(ViewerKeys, EscapeEndsTheShowWithOrWithoutAlt) {
    fake_display d;
    // There is no log and open() is not called; setting the display is enough for window_proc to
    // post a quit.
    videowin v(nullptr, headless_system());
    v.set_instance(&d);
    // Escape is acted on in window_proc, which is why the key table above lists it as none. The
    // Alt bit must not hide it.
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
    // Numbers 1 and 3 are taken, so the free ones come in the order 2, 4. That covers a gap as
    // well as the end of the run.
    std::ofstream(dir / "raydemo-shot-0001.png") << "earlier";
    std::ofstream(dir / "raydemo-shot-0003.png") << "earlier";
    // Asking for the path does not reserve it: the write below gets the same number 2.
    EXPECT_EQ(next_screenshot_path(dir.string()), (dir / "raydemo-shot-0002.png").string()) << "the gap first";

    std::vector<uint16_t> pixels(design_width * design_height);
    // The multiplication spreads the index over many bits and the cast keeps bits 16 to 31, so
    // neighbouring pixels differ in all three channels. Index 1, for example, gives 0x9E37.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    // The picture holds a pointer into the vector, so the vector must stay alive and keep its size
    // while shots are taken.
    const picture shot = {design_width, design_height, pixels.data()};
    EXPECT_EQ(write_screenshot(dir.string(), shot).path, (dir / "raydemo-shot-0002.png").string());
    EXPECT_EQ(write_screenshot(dir.string(), shot).path, (dir / "raydemo-shot-0004.png").string());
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
    // 997 shares no factor with the width of 320, so the samples move through different columns
    // instead of running down one. About 65 of the 64000 pixels are compared.
    for (size_t i = 0; i < pixels.size(); i += 997) {
        uint16_t v = pixels[i];
        // The value splits into 5, 6 and 5 bits, each shifted up to 8 with zeros below. 0x9E37
        // holds 19, 49 and 23 and becomes 152, 196 and 184.
        ASSERT_EQ(rgb[3 * i], (v >> 11) << 3) << "pixel " << i;
        ASSERT_EQ(rgb[3 * i + 1], ((v >> 5) & 63) << 2) << "pixel " << i;
        ASSERT_EQ(rgb[3 * i + 2], (v & 31) << 3) << "pixel " << i;
    }
    fs::remove_all(dir);
}

TEST(WindowFit, DefaultAndScaledSizesFitTheUsableArea) {
    // A scale of 0 asks for the default size. base_h is the height that goes with a width of 320:
    // 200 for the plain picture, 240 for 4:3.
    struct case_row { display_rect usable, frame; int32_t base_h, scale, w, h; const char* what; };
    const display_rect xvfb = {0, 0, 1024, 768}, none = {0, 0, 0, 0}, deco = {3, 22, 3, 3};
    // The expected defaults are the largest whole multiple that fits, frame included, in three
    // quarters of the usable area. On 1920 x 1050 that is 1440 x 787: x3 needs 960 x 630 and fits,
    // x4 needs 830 in height and does not. An explicit scale may use the whole area and comes down
    // until it fits. Where x1 is too large, the width is 300 and the height 300 * 200 / 320 =
    // 187.5, cut to 187.
    const case_row cases[] = {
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
    for (const case_row& c : cases) {
        int32_t w = 0, h = 0;
        window_client_size(c.usable, c.frame, 320, c.base_h, c.scale, &w, &h);
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
        // Rows with an unknown area have zeros here and nothing to be measured against. For the
        // others the client size plus the frame must stay inside.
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
    // The panel takes the top 40 rows, which leaves 1280 x 760, so a centred window has to add 40
    // to its vertical position.
    display_rect usable_area() override { return {0, 40, 1280, 800}; }
    // Before the window is shown the frame reads as zero, so a position worked out too early comes
    // out wrong.
    display_rect window_frame() override { return shown ? display_rect{2, 30, 2, 2} : display_rect{0, 0, 0, 0}; }
    void show_window() override {
        shown = true;
        fake_display::show_window();
    }
    // Records the request without passing it on to the base class.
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
    // The scale has to be set before open(), which creates the window at its final client size.
    v.set_window_size(2, false);
    ASSERT_EQ(v.open(s, 320, 200, 16, 0), 0);
    EXPECT_EQ(d.calls[1], "window win32 tresk 2 640x400 framed");
    // The position of the move in the list is left open, so the test searches for it. The vertical
    // value is 171.5, cut to 171.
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
    // 1280 x 800 is already too high for 760 rows with the frame still unknown, so the window is
    // created at x3 from the start.
    EXPECT_EQ(p.calls[1], "window win32 tresk 2 960x600 framed");
    // Gives the place of the first matching call, so that two calls can be compared by order.
    auto at = [&](const char* call) { return std::find(p.calls.begin(), p.calls.end(), call) - p.calls.begin(); };
    // The frame makes the outer size 964 x 632. With the zero frame reported before showing, the
    // position would have been 160,120, which is why the move has to come after the show.
    EXPECT_LT(at("show"), at("move 158,104")) << p.calls.back() << ": (1280 - 964) / 2, 40 + (760 - 632) / 2";
}

TEST(PauseClock, TheHeardSampleStaysDuringAPauseAndGoesOnWithoutAJump) {
    audible_clock c;
    const int64_t hz = 1000000;  // counter ticks per second
    audible_clock_reset(c, 44100.0, hz, 0);
    int64_t now = 0;
    // Fifty buffers of 441 samples are half a second at 44100 Hz, enough for the clock to be
    // running steadily before the pause.
    for (int i = 0; i < 50; ++i, now += hz / 100) audible_clock_callback(c, now, 441);  // 10 ms buffers
    int64_t before = audible_clock_sample(c, now);
    audible_clock_pause(c, now);
    EXPECT_EQ(audible_clock_sample(c, now + hz), before) << "one second into the pause";
    EXPECT_EQ(audible_clock_sample(c, now + 3 * hz), before) << "three seconds into the pause";
    // Three seconds go by without a callback, as when the device is stopped. Counted as playing
    // time they would push the clock on by 132300 samples.
    now += 3 * hz;
    audible_clock_resume(c, now);
    EXPECT_EQ(audible_clock_sample(c, now), before) << "resuming does not jump";
    for (int i = 0; i < 10; ++i, now += hz / 100) audible_clock_callback(c, now, 441);
    // Ten buffers of 441 samples make 4410. The tolerance is one buffer, since the clock estimates
    // a position between callbacks.
    EXPECT_NEAR(static_cast<double>(audible_clock_sample(c, now)), static_cast<double>(before + 4410), 441.0)
        << "0.1 s after resuming the clock is 0.1 s on";
}

namespace {

// A display that records what the viewer shows, hands out scripted keys as
// the paused loop waits, and says the screen wants a present when told to.
struct viewer_display final : fake_display {
    int waits = 0;
    int presents = 0;
    // An empty inner list stands for a wait that ends without a key, which lets a test keep the
    // loop paused for several turns.
    std::vector<std::vector<window_message>> at_wait;  // keys queued at wait 1, 2, ...
    // Waits are counted from 1, so the default of 0 matches none of them.
    int stale_at_wait = 0;                              // the screen wants a present after this wait
    bool stale = false;
    std::vector<std::string> feedback;  // notes, status lines, panels and titles, in order
    // A time of 0 means a note without a limit. The recorded text marks the timed ones with
    // "briefly", so the tests can tell the two apart.
    void show_note(const char* text, int32_t ms) override {
        feedback.push_back("note " + std::string(text) + (ms ? " briefly" : ""));
    }
    void show_status(const char* text) override { feedback.push_back("status " + std::string(text)); }
    // Four characters are enough to tell the open panel, "Keys", from the closed one, which is an
    // empty text.
    void show_help(const char* text) override { feedback.push_back("panel " + std::string(text).substr(0, 4)); }
    void set_title(const char* title) override { feedback.push_back(std::string("title ") + title); }
    void wait_message(int32_t) override {
        // Counting comes first, so the first wait is number 1 and reads entry 0. Once the script
        // has run out, a wait queues nothing.
        ++waits;
        if (waits <= static_cast<int>(at_wait.size()))
            for (const window_message& m : at_wait[waits - 1]) queue.push_back(m);
        // Set afresh at each wait, so the request lasts for one wait at most.
        stale = waits == stale_at_wait;
    }
    bool needs_present() override { return stale; }
    // Counts a present and clears the request, so one uncovering of the window leads to one
    // present. Without the clearing, the present count would depend on how often the loop asks.
    void blit(const display_rect&) override {
        ++presents;
        stale = false;
    }
};

// The music as the frame loop sees it: one row a frame unless paused, and
// seeks to whole rows; ends after `frames` frames.
struct seeking_clock final : show_clock {
    int frames = 2;
    int asked = 0;
    double row = 0.0;
    bool paused = false;
    std::vector<bool> pauses;
    std::vector<float> rows;  // handed out
    bool next_row_time(float* t) override {
        // Returning false ends the loop. This call is not counted, so asked ends up equal to the
        // number of frames.
        if (asked == frames) return false;
        ++asked;
        *t = static_cast<float>(row);
        rows.push_back(*t);
        // The row moves on after it has been handed out. While paused it stays, so the first frame
        // after Space repeats the row last shown.
        if (!paused) row += 3.0;
        return true;
    }
    void set_paused(bool p) override {
        paused = p;
        pauses.push_back(p);
    }
    double seek(double r) override {
        // Returns the row it really went to, which may lie before the one asked for.
        row = std::floor(r);
        return row;
    }
};

// Joins a real show, a real window and the frame loop to the scripted display and clock. A test
// fills the key queue and the waits, calls run() once, and then reads what the display and clock
// recorded. The window is declared after the display it points to, so it is destroyed first.
struct viewer_loop {
    std::unique_ptr<show_state> show = built_show_data().new_show();
    viewer_display d;
    surface s{0, 0, 0, nullptr, nullptr};
    videowin v{nullptr, headless_system()};
    seeking_clock clock;
    window_message message{window_message_code::none, 0};

    viewer_loop() {
        v.set_instance(&d);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // opening is reported and the test goes on.
        EXPECT_EQ(v.open(s, 320, 200, 16, 0), 0);
    }
    bool run() {
        // The loop gets pointers to the members, so the message, clock and display can be
        // inspected after it returns.
        frame_loop_io io{show.get(), &clock, &v, &s, &d, nullptr, &message, false, ""};
        return frame_loop(io);
    }
};

}  // namespace

TEST(PauseLoop, NoFrameIsComputedWhilePausedAndThePictureIsPresentedOnlyWhenTheScreenWantsIt) {
    viewer_loop l;
    // Queued before the loop starts, so the pause begins with the first frame. Three waits then
    // pass without a key and the fourth brings the second Space.
    l.d.queue.push_back(key(key_space));
    l.d.at_wait = {{}, {}, {}, {key(key_space)}};
    l.d.stale_at_wait = 2;  // say the window was uncovered
    ASSERT_TRUE(l.run());
    EXPECT_EQ(l.clock.asked, 2) << "both frames ran, none while paused";
    EXPECT_EQ(l.clock.pauses, (std::vector<bool>{true, false})) << "the clock was stopped and started again";
    EXPECT_EQ(l.d.waits, 4);
    EXPECT_EQ(l.d.presents, 2 + 1) << "each frame, and the still picture once, when the screen wanted it";
    // Resuming takes back what the pause put up: the plain title returns, and an empty status and
    // an empty note clear the screen.
    EXPECT_EQ(l.d.feedback, (std::vector<std::string>{"title win32 tresk 2 (paused)", "status Paused: Space resumes",
                                                       "title win32 tresk 2", "status ", "note "}))
        << "the pause stays on the screen and in the title while it lasts";
}

TEST(SeekLoop, ASeekWhilePausedShowsTheRowItWentToAndStaysPaused) {
    viewer_loop l;
    // Enough for the frame before the pause, one for each of the two waits that bring a seek, and
    // one after Space.
    l.clock.frames = 4;
    // The arrows move by patterns of 64 rows: from 100, Right goes to 128, and the two Lefts go to
    // 64 and then 0.
    l.clock.row = 100.0;                                   // pattern 1
    l.d.queue = {key(key_space)};                          // paused at row 100
    l.d.at_wait = {{key(key_right)}, {key(key_left), key(key_left)}, {key(key_space)}};
    ASSERT_TRUE(l.run());
    // Both Lefts arrive in one wait and are handled before the next frame, so row 64 gets a note
    // but no frame. The last 0 is the frame after Space, since a paused clock has not moved on.
    EXPECT_EQ(l.clock.rows, (std::vector<float>{100.0f, 128.0f, 0.0f, 0.0f}))
        << "a frame at each row the seeks went to (the second Left went on from the first), then on after Space";
    EXPECT_EQ(l.d.waits, 3) << "still paused after each seek";
    // Cuts off the title and status from the start of the pause, and the title, status and note
    // from its end, which leaves the notes of the seeks.
    const std::vector<std::string> notes(l.d.feedback.begin() + 2, l.d.feedback.end() - 3);
    EXPECT_EQ(notes, (std::vector<std::string>{"note Row 128 of 1600 (paused) briefly", "note Row 64 of 1600 (paused) briefly",
                                                "note Row 0 of 1600 (paused) briefly"}));
}

TEST(SeekLoop, TheShowAfterASeekIsTheShowPlayedFromTheStartWhereverItWasBefore) {
    // What a frame reads of the show after its timeline step and rig, its
    // pointers as places in the record.
    auto same = [](const show_state& a, const show_state& b) {
        // Pointers into two separate records differ even when they mean the same member, so they
        // are compared as offsets from their own record. Null becomes -1, which no member can have
        // as its offset.
        auto place = [](const show_state& r, const void* p) {
            return p ? reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(&r) : -1;
        };
        // The arguments are references, so an array keeps its full size in sizeof and is compared
        // whole. The match is exact to the bit, with no tolerance for rounding.
        auto same_bytes = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
        return place(a, a.cur_scene) == place(b, b.cur_scene) && place(a, a.mask_image) == place(b, b.mask_image) &&
               place(a, a.scene5.descs_end) == place(b, b.scene5.descs_end) && a.cam_roll == b.cam_roll &&
               a.fov_scale == b.fov_scale && a.glow_mode == b.glow_mode && a.quit_flag == b.quit_flag &&
               a.anim_phase == b.anim_phase && a.cam_drop == b.cam_drop &&
               same_bytes(a.light_table[0].colour, b.light_table[0].colour) &&
               same_bytes(a.light_table[1].colour, b.light_table[1].colour) && same_bytes(a.eye3, b.eye3) &&
               same_bytes(a.target4, b.target4) && same_bytes(a.spheres4[0].centre, b.spheres4[0].centre) &&
               same_bytes(a.spin_frame, b.spin_frame) && same_bytes(a.scene3_descs[0].sq, b.scene3_descs[0].sq) &&
               same_bytes(a.scene3_descs[0].lin, b.scene3_descs[0].lin) && a.scene3_descs[0].k == b.scene3_descs[0].k;
    };
    const auto played = built_show_data().new_show();
    const auto sought = built_show_data().new_show();
    // One target from each of several stretches of the show. The sought record is not reset
    // between them, so later rounds begin with what the earlier ones left in it.
    for (double to : {64.0, 448.0, 1024.0, 1536.0}) {
        // The whole show frame by frame up to the row, as a window plays it.
        played->reset();
        show_setup(*played);
        // 0.125 is exact in binary, so the steps add up without rounding and end just before the
        // target: row 64 takes 512 steps, from 0 to 63.875. The target itself gets its own step
        // below.
        for (double t = 0.0; t < to; t += 0.125) show_step(*played, static_cast<float>(t));
        show_step(*played, static_cast<float>(to));
        // Played on far past it (the morph, the drop, the lights changed), then brought back.
        for (double t = to; t < 1599.0; t += 3.0) show_step(*sought, static_cast<float>(t));
        // Replays with the same step of 0.125 as the played show. Other step times could leave
        // different values behind in whatever builds up from frame to frame.
        show_replay(*sought, static_cast<float>(to), 0.125);
        // The replay stops short of the frame at the target, so this step has to follow before the
        // records can be compared.
        show_step(*sought, static_cast<float>(to));
        EXPECT_TRUE(same(*played, *sought)) << "after a seek back to row " << to;
        // From the start-up state, as --start does.
        const auto started = built_show_data().new_show();
        // This record is fresh and show_setup() is not called on it here, unlike the played one,
        // so the replay has to bring about the same start itself.
        show_replay(*started, static_cast<float>(to), 0.125);
        show_step(*started, static_cast<float>(to));
        EXPECT_TRUE(same(*played, *started)) << "--start " << to;
    }
}

namespace {

// A sound that records the volume it is given.
struct volume_sound final : sound_system {
    bool device = true;
    // One entry for each call, so a test can check how often the volume was set as well as its
    // value.
    std::vector<double> gains;
    bool init(int32_t) override { return true; }
    uint32_t music_load(const char*) override { return 1; }
    const char* load_error() const override { return ""; }
    void start() override {}
    void music_set_position_scaler(uint32_t, int32_t) override {}
    void music_play(uint32_t) override {}
    uint32_t channel_get_position(uint32_t) override { return 0; }
    void free() override {}
    void music_set_volume(uint32_t, double gain) override { gains.push_back(gain); }
    bool audible() const override { return device; }
};

}  // namespace

TEST(ViewerNotes, EachKeySaysWhatItDidOnTheScreen) {
    viewer_display d;
    surface s{0, 0, 0, nullptr, nullptr};
    videowin v(nullptr, headless_system());
    v.set_instance(&d);
    ASSERT_EQ(v.open(s, 320, 200, 16, 0), 0);
    seeking_clock clock;
    volume_sound sound;
    viewer_session::setup setup;
    setup.video = &v;
    setup.clock = &clock;
    setup.sound = &sound;
    setup.volume = 80;  // remembered
    viewer_session viewer(setup);
    // The viewer applies the stored volume while it is being created, before any key arrives.
    ASSERT_EQ(sound.gains.size(), 1u) << "the remembered volume at once";
    EXPECT_NEAR(sound.gains[0], 0.512, 1e-12) << "80 %, cubed";

    // The row is where the show stands when the key comes, and seeks start from it. A gain of -1
    // marks keys whose gain is not checked.
    struct case_row { window_message msg; double row; const char* feedback; double gain; };
    // The rows form one session and their order matters, as each starts from the volume, mute and
    // panel left by the one before. 70 % gives 0.7 cubed, 0.343. Plus while muted goes from 70 to
    // 80 and turns the sound back on. Row 1540 lies in the last pattern, 1536 to 1599, so Right
    // has nowhere to go and stays there.
    const case_row cases[] = {
        {key(key_m), 10, "note Muted (M: sound on) briefly", 0.0},
        {key(key_m), 10, "note Volume 80 % briefly", 0.512},
        {key(key_minus), 10, "note Volume 70 % briefly", 0.343},
        {key(key_m), 10, "note Muted (M: sound on) briefly", 0.0},
        {key(key_plus), 10, "note Volume 80 % briefly", 0.512},  // a change of volume is heard
        {key(key_plus), 10, "note Volume 90 % briefly", 0.729},
        {key(key_plus | key_repeat), 10, "note Volume 100 % briefly", 1.0},
        {key(key_plus), 10, "note Volume 100 % briefly", 1.0},  // no further
        {key(key_other), 10, "note F1: keys briefly", -1},
        {key(key_f1), 10, "panel Keys", -1},
        {key(key_right), 1540, "note Row 1540 of 1600: the last pattern (Home: the start) briefly", -1},
        {key(key_home), 1540, "note Row 0 of 1600 briefly", -1},
        {key(key_f1), 0, "panel ", -1},
    };
    for (const case_row& c : cases) {
        const size_t gains = sound.gains.size();
        viewer.key(c.msg, s, 0, c.row);
        ASSERT_FALSE(d.feedback.empty());
        EXPECT_EQ(d.feedback.back(), c.feedback) << c.feedback;
        if (c.gain >= 0.0) {
            // Exactly one new gain for each volume key, even at 100 % where the value does not
            // change.
            ASSERT_EQ(sound.gains.size(), gains + 1) << c.feedback;
            EXPECT_NEAR(sound.gains.back(), c.gain, 1e-12) << c.feedback;
        }
        // A marker that no key produces. Without it, a key that showed nothing would pass on the
        // text of the one before, as with the two equal notes at 100 %.
        d.feedback.push_back("-");
    }
    d.feedback.clear();
    viewer.key(key(key_f1), s, 0, 0);
    // The panel is open now, so this unknown key must leave the list at a single entry.
    viewer.key(key(key_other), s, 0, 0);
    EXPECT_EQ(d.feedback, (std::vector<std::string>{"panel Keys"})) << "no hint over the list of keys";
    EXPECT_EQ(viewer.volume(), 100) << "what is remembered";

    // The viewer keeps a pointer to this sound, so the change shows at the next key: the volume
    // still goes from 100 to 90, and the note adds that nothing can be heard.
    sound.device = false;
    viewer.key(key(key_minus), s, 0, 0);
    EXPECT_EQ(d.feedback.back(), "note Volume 90 % (no sound device: --no-sound) briefly");
}

TEST(Screenshot, AFolderThatCannotTakeItSaysWhy) {
    const fs::path dir = fresh_test_dir("raydemo_shot_errors_");
    // A plain file under this name, used both as the folder itself and as the parent of one.
    std::ofstream(dir / "file") << "not a folder";
    std::vector<uint16_t> pixels(16 * 8, 0x1234);
    const picture shot = {16, 8, pixels.data()};
    struct case_row { fs::path folder; std::string error; };
    // The first two rows run into the file and the third into a parent that does not exist. The
    // messages differ, so each kind of failure can be told from its text.
    std::vector<case_row> cases = {
        {dir / "file", "\"" + (dir / "file").string() + "\" is not a folder"},
        {dir / "file" / "shots", "cannot use \"" + (dir / "file" / "shots").string() + "\": Not a directory"},
        {dir / "missing" / "shots", "cannot make the folder \"" + (dir / "missing" / "shots").string() +
                                        "\": No such file or directory"},
    };
    // A folder this user may not write into (sysfs refuses even root).
    if (getuid() != 0) {
        fs::create_directories(dir / "locked");
        // Read and execute without write: the folder can be searched for a free number, but no
        // file can be made in it.
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({dir / "locked", "cannot write into \"" + (dir / "locked").string() + "\": Permission denied"});
    } else if (fs::is_directory("/sys/kernel")) {
        // Root is not held back by permission bits, so a locked folder would take the file. This
        // row is added just where the system has the folder.
        cases.push_back({"/sys/kernel", "cannot write into \"/sys/kernel\": Permission denied"});
    }
    for (const case_row& c : cases) {
        const screenshot_result r = write_screenshot(c.folder.string(), shot);
        // An empty path is the sign of failure, and the reason is in error.
        EXPECT_EQ(r.path, "") << c.folder;
        EXPECT_EQ(r.error, c.error) << c.folder;
    }
    EXPECT_FALSE(fs::exists(dir / "missing")) << "a missing parent is never made";
    // Here just the last folder is absent and its parent exists, so it is made and numbering
    // starts at 1.
    const screenshot_result made = write_screenshot((dir / "new").string(), shot);
    EXPECT_EQ(made.path, (dir / "new" / "raydemo-shot-0001.png").string()) << made.error;
    std::error_code ec;
    // The rights come back so that remove_all can read the folder. The form with an error code is
    // needed because a run as root has not made "locked", and the plain form would throw.
    fs::permissions(dir / "locked", fs::perms::owner_all, ec);
    fs::remove_all(dir);
}
