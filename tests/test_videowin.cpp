// The video output's set-up, messages and presentation, on a recording display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/video/videowin.h"
#include "engine/support/logfile.h"
#include "fake_display.h"
#include "fake_system.h"
#include "test_dir.h"

namespace {

// Fixture that joins a videowin to a recording display, a recording system and a real log file in
// a fresh folder. A test sets up display_, calls open(), and then compares three records:
// display_.calls, sys_.calls for message boxes, and the text of the log. Because display_ is
// handed over as a pointer, a test can still change its desktop depth, client area or failing step
// between calls.
class VideoWin : public ::testing::Test {
protected:
    // The order matters: the folder has to exist before the log opens its file in it, and the
    // window takes the log's pointer when it is created.
    void SetUp() override {
        dir_ = fresh_test_dir("raydemo_videowin_");
        path_ = (dir_ / "avri.log").string();
        log_ = std::make_unique<logfile>(path_.c_str());
        video_ = std::make_unique<videowin>(log_.get(), sys_);
        video_->set_instance(&display_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Closes the log before reading, so that the closing line and anything still buffered are in
    // the file. Call it after the last step whose lines are wanted.
    std::string log_text() {
        log_->close();
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Opens at 320 x 200, the size that the positions and pixel counts in the tests rely on. The
    // result is 0 on success and 1 on failure.
    int32_t open(int32_t bpp, int32_t full) { return video_->open(surface_, 320, 200, bpp, full); }

    std::filesystem::path dir_;
    std::string path_;
    fake_system sys_;
    fake_display display_;
    // Members are destroyed in reverse order, so video_ goes before the log, display and system it
    // was given.
    std::unique_ptr<logfile> log_;
    std::unique_ptr<videowin> video_;
    surface surface_{};
};

// These lines are in the log before open() runs, since SetUp creates both the log and the window.
// They therefore head the expected text of failed openings as well.
constexpr const char* constructor_lines =
    "logfile starts.\n"
    "building LUT for 16->32bit conversion...\n"
    "done...\n";

}  // namespace

TEST_F(VideoWin, WindowedOpenLogsEveryStepAndLeavesAZeroedSurface) {
    display_.frame = {3, 22, 3, 3};
    ASSERT_EQ(open(16, 0), 0);
    EXPECT_EQ(log_text(), std::string(constructor_lines) +
                              "video interface creation starts...\n"
                              "creating window (tm)...\n"
                              "done...\n"
                              "window positioned...\n"
                              "ddraw.dll loaded and attached...\n"
                              "setting cooperative level...\n"
                              "set...\n"
                              "creating primary surface...\n"
                              "primary surface created...\n"
                              "creating secondary surface...\n"
                              "secondary surface created...\n"
                              "video interface creation ends...\n"
                              "every logfile,sadly,ends.\n");
    EXPECT_EQ(display_.calls[0], "class moRak");
    EXPECT_EQ(display_.calls[1], "window win32 tresk 2 320x200 framed");
    // The frame adds 3 + 3 to the width and 22 + 3 to the height. (1024 - 326) / 2 is 349, and
    // (768 - 225) / 2 is 271.5, cut to 271.
    EXPECT_EQ(display_.calls[2], "move 349,271") << "326 x 225 outer size centred on 1024 x 768";
    EXPECT_EQ(display_.calls.back(), "clear");
    EXPECT_TRUE(sys_.calls.empty());
    EXPECT_EQ(surface_.width, 320);
    EXPECT_EQ(surface_.height, 200);
    EXPECT_EQ(surface_.bpp, 16);
    ASSERT_NE(surface_.pixels16, nullptr);
    // 64000 is 320 x 200, the whole picture. The assertion stops at the first wrong pixel instead
    // of reporting each one.
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(surface_.pixels16[i], 0) << "pixel " << i;
    EXPECT_EQ(surface_.pixels32, nullptr) << "the other buffer is not touched";
}

TEST_F(VideoWin, FullScreenOpenLogsOnlyFirstAndLastLine) {
    ASSERT_EQ(open(16, 1), 0);
    EXPECT_EQ(log_text(), std::string(constructor_lines) +
                              "video interface creation starts...\n"
                              "video interface creation ends...\n"
                              "every logfile,sadly,ends.\n");
    EXPECT_EQ(display_.calls[1], "window win32 tresk 2 320x200 full");
}

TEST_F(VideoWin, UnsupportedDepthFailsBeforeAnyWindow) {
    EXPECT_EQ(open(24, 0), 1);
    // The requested size and depth are stored even though the opening fails, so these fields do
    // not prove that a window exists.
    EXPECT_EQ(video_->width, 320);
    EXPECT_EQ(video_->bpp, 24);
    EXPECT_TRUE(display_.calls.empty()) << "no window for a depth that cannot be shown";
    ASSERT_EQ(sys_.calls.size(), 1u);
    EXPECT_EQ(sys_.calls[0], "box Error|Only 16 and 32 bits are supported by class videowin.");
    EXPECT_EQ(log_text(), std::string(constructor_lines) +
                              "video interface creation starts...\n"
                              "Only 16 and 32 bits are supported by class videowin.\n"
                              "every logfile,sadly,ends.\n");
}

TEST(VideoWinFailures, EachFailedStepSaysWhatFailedAndStops) {
    // One row is one refused step: what the display refuses, the mode and desktop depth it happens
    // in, and the traces it must leave in the boxes, the log and the display calls.
    struct case_row {
        const char* step;
        int32_t full;
        int32_t desktop_bpp;
        const char* box;       // "CAPTION|TEXT", or "" for none
        const char* last_log;  // last line before the closing one
        bool restores_mode;
    };
    // Full-screen rows that reach the driver end their log at "creation starts", because full
    // screen does not log the single steps. The mode is restored just where it had already been
    // changed: create_primary and create_back in full screen, but not a refused set_display_mode.
    // The row with an empty step lets each call succeed and is turned down for its 24-bit desktop.
    const case_row cases[] = {
        {"create_window", 1, 32, "", "unable to create fullscreen window\n", false},
        {"create_window", 0, 32, "", "unable to create window\n", false},
        {"open_driver", 0, 32, "unable to load ddraw.dll|error", "window positioned...\n", false},
        {"find_driver", 0, 32, "unable to attach DirectDrawCreate|error", "window positioned...\n", false},
        {"create_device", 0, 32, "unable to create DX interface|error", "ddraw.dll loaded and attached...\n", false},
        {"query_device", 1, 32, "unable to query DX interface|error", "video interface creation starts...\n", false},
        {"desktop_mode", 0, 32, "unable to get video mode|error", "ddraw.dll loaded and attached...\n", false},
        {"", 0, 24, "error|Sorry, only 16 and 32 bpp videomodes are supported in this release.",
         "Sorry, only 16 and 32 bpp videomodes are supported in this release.", false},
        {"set_exclusive full", 1, 32, "unable to set cooperative level|error", "video interface creation starts...\n", false},
        {"set_exclusive normal", 0, 32, "unable to set cooperative level|error", "setting cooperative level...\n", false},
        {"set_display_mode", 1, 32, "unable to set fullscreen display mode|error", "video interface creation starts...\n", false},
        {"create_primary", 1, 32, "primary surface err -7|error", "video interface creation starts...\n", true},
        {"create_back", 1, 32, "secondary surface|error", "video interface creation starts...\n", true},
        {"create_primary", 0, 32, "primary surface|error", "creating primary surface...\n", false},
        {"create_back", 0, 16, "secondary surface|error", "creating secondary surface...\n", false},
        {"create_clipper", 0, 32, "creating clipper|error", "secondary surface created...\n", false},
        {"attach_clipper", 0, 32, "setting clipper|error", "secondary surface created...\n", false},
    };
    const std::filesystem::path dir = fresh_test_dir("raydemo_videowin_");
    const std::string path = (dir / "avri.log").string();
    for (const case_row& c : cases) {
        std::string name = std::string(c.step) + (c.full ? " (full screen)" : " (windowed)");
        fake_system sys;
        fake_display d;
        d.fail = c.step;
        d.desktop_bpp = c.desktop_bpp;
        // The log is created before the window and so is destroyed after it, which keeps the
        // window's pointer to it valid to the end of the turn.
        auto log = std::make_unique<logfile>(path.c_str());
        auto video = std::make_unique<videowin>(log.get(), sys);
        video->set_instance(&d);
        surface s{};
        EXPECT_EQ(video->open(s, 320, 200, 16, c.full), 1) << name;
        if (*c.box) {
            ASSERT_EQ(sys.calls.size(), 1u) << name;
            EXPECT_EQ(sys.calls[0], std::string("box ") + c.box) << name;
        } else {
            EXPECT_TRUE(sys.calls.empty()) << name;
        }
        log->close();
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        std::string tail = std::string(c.last_log) + "every logfile,sadly,ends.\n";
        // Without this check a text shorter than the tail would make the unsigned subtraction
        // below wrap round, and substr would throw.
        ASSERT_GE(text.size(), tail.size()) << name;
        // Comparing just the end suits both modes, whose logs differ in length. It also shows that
        // no further step was logged between the failure and the closing line.
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << name;
        bool restored = false;
        for (const std::string& call : d.calls) restored = restored || call == "restore 1024x768x32";
        EXPECT_EQ(restored, c.restores_mode) << name << ": the desktop mode comes back before the box";
        // A windowed opening that succeeds ends with "clear", so finding it last would mean that
        // the set-up had carried on past the failure.
        EXPECT_NE(d.calls.back(), "clear") << name << ": nothing after a failed step";
    }
    std::filesystem::remove_all(dir);
}

TEST_F(VideoWin, EscapeAndClosingPostQuitOtherKeysDoNot) {
    ASSERT_EQ(open(16, 0), 0);
    struct case_row { window_message msg; bool quits; const char* why; };
    const case_row cases[] = {
        {{window_message_code::key_down, key_escape}, true, "Escape"},
        {{window_message_code::key_down, key_escape}, true, "Escape auto-repeat"},
        {{window_message_code::key_down, key_other}, false, "another key"},
        {{window_message_code::destroy, 0}, true, "window closed"},
        {{window_message_code::move, 0}, false, "window moved"},
    };
    for (const case_row& c : cases) {
        // The flag is cleared for each row, or a quit posted by an earlier message would count for
        // this one.
        display_.quit_posted = false;
        video_->window_proc(c.msg);
        EXPECT_EQ(display_.quit_posted, c.quits) << c.why;
    }
}

TEST_F(VideoWin, WindowedPresentConvertsToTheDesktopAndBlitsAtTheCurrentClientArea) {
    display_.desktop_bpp = 32;
    // A row now takes 1344 bytes, 1280 of pixels and 64 of padding. A copy that took the rows as
    // contiguous would put the last one in the wrong place.
    display_.forced_pitch = 320 * 4 + 64;
    ASSERT_EQ(open(16, 0), 0);
    surface_.pixels16[0] = 0xFFFF;
    // Index 63999, the last pixel. Together with the first it pins both ends of the copy.
    surface_.pixels16[320 * 199 + 319] = 0xF800;
    display_.client = {100, 50, 420, 250};
    video_->window_proc({window_message_code::move, 0});
    display_.calls.clear();
    video_->present(surface_);
    uint32_t first, last;
    // The back buffer is an array of bytes, so memcpy reads a pixel from it without alignment or
    // aliasing trouble.
    std::memcpy(&first, &display_.back[0], 4);
    std::memcpy(&last, &display_.back[199 * display_.pitch + 319 * 4], 4);
    // Each channel is shifted up and its low bits stay zero: 31 << 3 is 0xF8 and 63 << 2 is 0xFC,
    // so white becomes F8FCF8 and not FFFFFF.
    EXPECT_EQ(first, 0x00F8FCF8u);
    EXPECT_EQ(last, 0x00F80000u);
    // Byte 1280 is the first one after the pixels of row 0. It would change if the copy wrote
    // whole pitches instead of picture widths.
    EXPECT_EQ(display_.back[320 * 4], 0xA5) << "padding past the row stays";
    EXPECT_EQ(display_.calls, (std::vector<std::string>{"lock", "unlock", "blit 100,50,420,250"}));

    display_.client = {500, 300, 1140, 700};  // moved and stretched
    video_->window_proc({window_message_code::move, 0});
    // The display records the refused lock as a call too. No unlock may follow, since an unlock
    // belongs to a lock that succeeded.
    display_.fail = "lock";
    display_.calls.clear();
    video_->present(surface_);
    EXPECT_EQ(display_.calls, (std::vector<std::string>{"lock", "blit 500,300,1140,700"}))
        << "a failed lock skips the copy, the blit still happens";
}

TEST_F(VideoWin, FullScreenPresentCopiesAndFlips) {
    ASSERT_EQ(open(16, 1), 0);
    surface_.pixels16[5] = 0x1234;
    display_.calls.clear();
    video_->present(surface_);
    uint16_t v;
    // Pixel 5 lies at byte 10 with two bytes a pixel, and its value arrives unconverted.
    std::memcpy(&v, &display_.back[10], 2);
    EXPECT_EQ(v, 0x1234);
    // Full screen ends in a flip where a window ends in a blit, so no client rectangle takes part.
    EXPECT_EQ(display_.calls, (std::vector<std::string>{"lock", "unlock", "flip"}));
}
