// Start-up and shutdown: the order of the steps, the exit codes, the data
// files, and the options that steer them.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "app/lifecycle.h"
#include "app/options.h"
#include "engine/texture/texture.h"
#include "fake_display.h"
#include "fake_system.h"
#include "platform/sound.h"
#include "test_dir.h"

namespace {

// A stop signal as a user's kill sends it (to the process, where the run's
// own thread takes it), waited for until the run has noted it.
void send_stop(int sig) {
    // The signal goes to the whole process and is handled asynchronously, so returning straight
    // away could let the run carry on before the request is noted.
    kill(getpid(), sig);
    // Polls every 10 ms for at most 500 turns, about five seconds, so a run that misses the signal
    // fails its test instead of hanging it.
    for (int i = 0; i < 500 && !stop_requested(); ++i) usleep(10000);
}


// One list shared by the fake system, display and sound, so that calls to different objects can be
// compared in order. It points at the fixture's calls_ between SetUp and TearDown; while it is
// null, note drops its text.
std::vector<std::string>* journal = nullptr;

void note(const std::string& s) {
    if (journal) journal->push_back(s);
}

// Reads in binary mode, so line ends and lengths are compared as written. A file that cannot be
// opened gives an empty string, not an error.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// System and display that write into the shared journal; the display looks at
// the log when the video set-up reaches it.
struct journal_system : fake_system {
    int signal_in_box = 0;  // raised while a box is up, as a user's kill would arrive
    // The box is noted first, then the signal is sent and waited for, so the stop request arrives
    // while the caller is still waiting for its answer.
    message_answer message_box(const char* text, const char* caption, message_buttons buttons) override {
        note(std::string("box ") + caption + "|" + text);
        if (signal_in_box) send_stop(signal_in_box);
        return fake_system::message_box(text, caption, buttons);
    }
    void show_cursor(bool visible) override { note(visible ? "cursor shown" : "cursor hidden"); }
    bool counter_frequency(int64_t* f) override {
        note("counter");
        return fake_system::counter_frequency(f);
    }
};

struct journal_display : fake_display {
    std::string log_path;
    std::string log_at_window_class;
    void register_window_class(const char* name) override {
        // Copies the log as it stands at this moment. Read after the run, the log could no longer
        // show which lines came before the video set-up.
        log_at_window_class = read_text(log_path);
        note("window class");
        fake_display::register_window_class(name);
    }
    void clear() override {
        note("video ready");
        fake_display::clear();
    }
    void blit(const display_rect& r) override {
        note("present");
        fake_display::blit(r);
    }
};

// Sound that reports the show's end row (order 25) after `frames` reads.
struct journal_sound : sound_system {
    bool init_ok = true;
    int reads = 0;
    // Position reads that still answer row 0. With 2, reads one and two return 0 and the third
    // returns order 25, so a normal run makes three reads.
    int frames_before_end = 2;
    bool init(int32_t rate) override {
        note("sound init " + std::to_string(rate));
        return init_ok;
    }
    uint32_t music_load(const char* path) override {
        note(std::string("music load ") + std::filesystem::path(path).filename().string());
        return 7;
    }
    const char* load_error() const override { return ""; }
    // A texture to look at when the output starts and the music plays.
    const texture* watched = nullptr;
    // A single non-zero texel counts as ready. With no texture watched this is false, which keeps
    // the plain "start" and "play 7" entries that the other tests look for.
    bool textures_ready() const {
        if (!watched) return false;
        for (uint8_t t : watched->texel)
            if (t) return true;
        return false;
    }
    void start() override { note(textures_ready() ? "start, textures ready" : "start"); }
    void music_set_position_scaler(uint32_t h, int32_t scale) override {
        note("scaler " + std::to_string(h) + " " + std::to_string(scale));
    }
    void music_play(uint32_t h) override {
        note((textures_ready() ? "play, textures ready " : "play ") + std::to_string(h));
    }
    int signal_at_read = 0;  // raised at the first position read, during the first frame
    // The signal is sent before the position is returned, so it lands inside the first frame. The
    // count lives in the object: a second run on the same fixture goes on from the old value
    // unless the test sets reads back to 0.
    uint32_t channel_get_position(uint32_t) override {
        ++reads;
        if (reads == 1 && signal_at_read) send_stop(signal_at_read);
        if (reads == 1) note("first position");
        return reads > frames_before_end ? 25u : 0u;
    }
    void free() override { note("free"); }
};

// Runs the whole program against the three fakes and a private copy of the data files. The fakes
// write into calls_, and the tests then judge the order of the entries, the exit code and the log.
class Startup : public ::testing::Test {
protected:
    // Some tests call this again inside a loop to get a full set of data files back. It does not
    // empty calls_ or reset the fakes, so a loop that depends on those must do it itself.
    void SetUp() override {
        dir_ = fresh_test_dir("raydemo_startup_");
        for (const char* name : {"loko.raw", "clif.16", "worms.16", "testrmxb.xm"})
            std::filesystem::copy_file(std::filesystem::path(RAYDEMO_DATA_DIR) / name, dir_ / name);
        options_.data_dir = dir_.string();
        // Windowed skips the start question; a test that wants the box sets ask after SetUp.
        options_.display = display_choice::windowed;
        display_.log_path = (dir_ / "avri.log").string();
        journal = &calls_;
    }
    // May run twice, once from a test's own loop and once from the framework. Clearing the pointer
    // again and removing a directory that is already gone do no harm.
    void TearDown() override {
        journal = nullptr;
        std::filesystem::remove_all(dir_);
    }
    int run() { return run_program(options_, {&system_, &display_, &sound_}); }
    // Gives the first match, or calls_.size() if the call was never noted. Comparing with
    // calls_.size() is therefore how the tests say that something did or did not happen.
    size_t index_of(const std::string& call) const {
        return static_cast<size_t>(std::find(calls_.begin(), calls_.end(), call) - calls_.begin());
    }
    std::string log() const { return read_text((dir_ / "avri.log").string()); }

    std::filesystem::path dir_;
    program_options options_;
    std::vector<std::string> calls_;
    journal_system system_;
    journal_display display_;
    journal_sound sound_;
};

}  // namespace

TEST_F(Startup, StepsRunInTheirFixedOrderAndTheShowEndsItselfWithZero) {
    EXPECT_EQ(run(), 0);
    const std::vector<std::string> order = {
        "counter", "window class", "video ready", "sound init 44100", "music load testrmxb.xm",
        "start", "scaler 7 256", "play 7", "first position", "present", "free"};
    // Each strict comparison also proves that the earlier call was noted, since a missing one
    // would have the largest possible index.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(index_of(order[i - 1]), index_of(order[i])) << order[i - 1] << " comes before " << order[i];
    EXPECT_EQ(index_of("box question|semmosta?"), calls_.size()) << "--windowed answers the question";
    // The timer existed before the log, and the log before the video output.
    const std::string& early = display_.log_at_window_class;
    // rfind with position 0 tests for a prefix. The bracket after the first line opens a timed
    // entry, which needs the timer to exist already.
    ASSERT_EQ(early.rfind("logfile starts.\n[", 0), 0u) << early;
    EXPECT_NE(early.find("] building LUT for 16->32bit conversion...\n["), std::string::npos) << early;
    EXPECT_NE(early.find("] video interface creation starts...\n"), std::string::npos) << early;
    std::string text = log();
    // The closing line is 26 characters long, counting its newline.
    EXPECT_EQ(text.substr(text.size() - 26), "every logfile,sadly,ends.\n");
    EXPECT_EQ(sound_.reads, 3) << "row 1600 ended the show, after the frame in which the script quit";
}

// Steps 8 to 12: the textures are made once the output has started, before
// the module plays.
TEST_F(Startup, TheTexturesAreMadeBetweenStartAndPlay) {
    const std::vector<uint8_t> bright(texture_source_bytes, 0xFF);
    const auto clif = std::make_unique<texture>(), worms = std::make_unique<texture>();
    sound_.watched = clif.get();
    EXPECT_EQ(start_music_and_textures(sound_, "data/testrmxb.xm", bright.data(), bright.data(), *clif, *worms), 7u);
    // The whole list is compared, so extra calls fail too. The plain "start" shows the watched
    // texture still all zero at that point, and the entry for play shows it filled.
    EXPECT_EQ(calls_, (std::vector<std::string>{"music load testrmxb.xm", "start", "scaler 7 256",
                                                "play, textures ready 7"}));
}

TEST_F(Startup, AnsweringTheQuestionDecidesFullScreenAndTheCursor) {
    // A box that cannot be shown counts as No, and the terminal says why.
    struct case_row { message_answer answer; bool hidden; };
    // All three runs share one fixture. sound_.reads is not reset, so after the first run it is
    // already past the limit and the later runs get the end row at their first read.
    for (case_row c : {case_row{message_answer::yes, true}, case_row{message_answer::no, false},
                   case_row{message_answer::not_shown, false}}) {
        calls_.clear();
        options_.display = display_choice::ask;
        system_.answer = c.answer;
        system_.failure = c.answer == message_answer::not_shown ? "Couldn't load font" : "";
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(), 0);
        // The capture is ended before the ASSERT below, which could otherwise leave the test with
        // stderr still redirected.
        std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(calls_.front(), "box question|semmosta?");
        EXPECT_NE(said.find("\"semmosta?\" asks: full screen (Yes) or a window (No)? --fullscreen or --windowed "
                            "skip it"),
                  std::string::npos)
            << "the terminal says what the box asks and how to skip it: " << said;
        const bool shown = c.answer != message_answer::not_shown;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), shown ? 1 : 2) << said;
        EXPECT_EQ(said.find("raydemo: \"semmosta?\" cannot be shown (Couldn't load font); taken as No: the show "
                            "plays in a window\n") != std::string::npos,
                  !shown)
            << said;
        bool full = std::find(display_.calls.begin(), display_.calls.end(), "window win32 tresk 2 320x200 full") !=
                    display_.calls.end();
        EXPECT_EQ(full, c.hidden);
        if (c.hidden) {
            EXPECT_LT(index_of("cursor hidden"), index_of("sound init 44100"));
            EXPECT_LT(index_of("free"), index_of("cursor shown"));
            // Needed beside the comparison above, which would also hold if the cursor had never
            // been shown again.
            EXPECT_LT(index_of("cursor shown"), calls_.size());
        } else {
            EXPECT_EQ(index_of("cursor hidden"), calls_.size()) << "a window never hides the cursor";
            EXPECT_EQ(index_of("cursor shown"), calls_.size());
        }
        display_.calls.clear();
    }
}

TEST_F(Startup, EscapeEndsTheShowAfterThatFrameWithZero) {
    // Puts the end row out of reach, so the queued Escape has to end the show. The other key ahead
    // of it makes the pump go past its first message.
    sound_.frames_before_end = 1000000;
    display_.queue.push_back({window_message_code::key_down, key_other});
    display_.queue.push_back({window_message_code::key_down, key_escape});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sound_.reads, 1) << "one frame: the pump of the first frame found the quit";
}

// A stop signal, wherever it arrives, ends the run through the ordinary
// teardown with 128 + its number; once the video output exists the log gets
// its last line.
TEST_F(Startup, StopSignalsEndTheRunInOrderWhereverTheyArrive) {
    struct case_row {
        const char* where;
        int signal;
        bool ask, remove_mask, during_show;
        bool log_closed;  // false: no log was made yet
    };
    const case_row cases[] = {
        {"the start question", SIGTERM, true, false, false, false},
        {"the missing-file box", SIGINT, false, true, false, true},
        {"the first frame", SIGHUP, false, false, true, true},
    };
    for (const case_row& c : cases) {
        SetUp();
        options_.display = c.ask ? display_choice::ask : display_choice::windowed;
        if (c.remove_mask) std::filesystem::remove(dir_ / "loko.raw");
        // Each case raises its signal in one place, either in a box or at the first position read.
        // SIGTERM is 15, for example, so the first case must exit with 143.
        system_.signal_in_box = c.during_show ? 0 : c.signal;
        sound_.signal_at_read = c.during_show ? c.signal : 0;
        sound_.frames_before_end = 5;  // a run that missed the signal ends by itself, with 0
        EXPECT_EQ(run(), 128 + c.signal) << c.where;
        EXPECT_EQ(sound_.reads, c.during_show ? 1 : 0) << c.where << ": the frame in progress is the last";
        if (c.during_show) {
            EXPECT_LT(index_of("free"), calls_.size()) << c.where << ": the sound is released";
        }
        if (c.log_closed) {
            std::string text = log();
            // Guards the substr below: with a shorter text the subtraction would wrap round and
            // substr would throw.
            ASSERT_GE(text.size(), 26u) << c.where;
            EXPECT_EQ(text.substr(text.size() - 26), "every logfile,sadly,ends.\n") << c.where;
        } else {
            EXPECT_EQ(index_of("window class"), calls_.size()) << c.where << ": nothing is set up after the signal";
            EXPECT_FALSE(std::filesystem::exists(dir_ / "avri.log")) << c.where;
        }
        TearDown();
        calls_.clear();
        // The signal is sent when the count reaches 1, and the count is checked for each case, so
        // it has to start from 0 again.
        sound_.reads = 0;
        display_.calls.clear();
    }
    // The next run starts without the earlier stop request.
    system_.signal_in_box = 0;
    sound_.signal_at_read = 0;
    sound_.frames_before_end = 2;
    SetUp();
    EXPECT_EQ(run(), 0);
}

TEST_F(Startup, NoSoundDeviceStopsAtOnceWithAFailureCode) {
    // Full screen matters here: a window never shows the cursor again anyway, so the check for a
    // missing "cursor shown" would prove nothing.
    options_.display = display_choice::fullscreen;
    sound_.init_ok = false;
    EXPECT_NE(run(), 0) << "a show that cannot play must not report success";
    EXPECT_LT(index_of("sound init 44100"), index_of("box Error|Can't init bass"));
    EXPECT_EQ(index_of("first position"), calls_.size()) << "no frame";
    EXPECT_EQ(index_of("present"), calls_.size()) << "no frame";
    EXPECT_EQ(index_of("cursor shown"), calls_.size()) << "nothing else of the shutdown runs";
    std::string text = log();
    EXPECT_EQ(text.find("every logfile,sadly,ends."), std::string::npos) << text;
    const std::string last = "] video interface creation ends...\n";
    ASSERT_GE(text.size(), last.size());
    // The log must end with this very entry, so anything written after the failed sound set-up
    // would break the test.
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
}

TEST_F(Startup, MissingDataFileNamesFileAndDirectoryAndFails) {
    for (const char* name : {"loko.raw", "clif.16", "worms.16"}) {
        SetUp();
        std::filesystem::remove(dir_ / name);
        EXPECT_NE(run(), 0) << name;
        // The journal is not cleared between passes, but the file name in the text keeps an
        // earlier pass's box from satisfying this one.
        std::string expected = std::string("box Error|cannot open the data file \"") + name +
                               "\" in the directory \"" + dir_.lexically_normal().string() +
                               "\": it does not exist";
        EXPECT_LT(index_of(expected), calls_.size()) << name;
        EXPECT_EQ(index_of("sound init 44100"), calls_.size()) << name << ": stops before the sound";
        TearDown();
    }
}

TEST_F(Startup, ShortDataFileLeavesTheRestOfItsBufferZero) {
    // Opening truncates the copied file to these ten bytes, and the temporary stream closes at the
    // end of the statement, so they are on disk before the run.
    std::ofstream(dir_ / "loko.raw", std::ios::binary) << std::string(10, '\xFF');
    EXPECT_EQ(run(), 0) << "the show goes on";
    // The 0x55 filling shows that the zeros are written by the read itself. Byte 9 is the last
    // from the file and byte 10 the first beyond it.
    std::vector<uint8_t> mask(64000, 0x55);
    ASSERT_TRUE(read_data_file((dir_ / "loko.raw").c_str(), mask.data(), 64000));
    EXPECT_EQ(mask[9], 0xFF);
    EXPECT_EQ(mask[10], 0);
    EXPECT_EQ(mask[63999], 0);
}

TEST_F(Startup, VirtualClockRunsEveryFrameAndDumpsThem) {
    options_.offline = true;
    options_.rows_first = 0.0;
    options_.rows_last = 20.0;
    options_.rows_step = 10.0;
    options_.dump_dir = (dir_ / "frames").string();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sound_.reads, 0) << "the virtual clock replaces the music position";
    // Each line holds a frame number and its row. From 0 to 20 in steps of 10 gives three frames,
    // the last row included.
    EXPECT_EQ(read_text(options_.dump_dir + "/rows.txt"), "0 0\n1 10\n2 20\n");
    for (const char* f : {"frame_00000.png", "frame_00001.png", "frame_00002.png"})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(options_.dump_dir) / f)) << f;

    // Without this, frame_00001.png from the first run would still be there and the final check
    // would fail.
    std::filesystem::remove_all(options_.dump_dir);
    options_.every = 2;
    EXPECT_EQ(run(), 0);
    // With every at 2, frames 0 and 2 are dumped. They keep their own numbers, so the second line
    // reads 2 and not 1.
    EXPECT_EQ(read_text(options_.dump_dir + "/rows.txt"), "0 0\n2 20\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(options_.dump_dir) / "frame_00001.png"));
}
