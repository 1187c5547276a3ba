// The music clock: from the sample the listener hears to the module position
// to row_time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "app/music_clock.h"
#include "platform/audible_clock.h"
#include "platform/module_decoder.h"
#include "platform/sound.h"
#include "platform/tick_log.h"
#include "xm_fixture.h"
#include "test_dir.h"

namespace {

// Packs a position as the tests expect it: the order in the low 16 bits, row * 256 + fraction in
// the high 16. position(2, 3, 128) has 3 * 256 + 128 = 896 = 0x380 on top, so 0x03800002. Nothing
// is masked: order must stay within 0xFFFF, row and fraction within 255.
uint32_t position(uint32_t order, uint32_t row, uint32_t fraction) { return order | ((row * 256 + fraction) << 16); }

}  // namespace

TEST(MusicClock, RowTimeIsOrderStartPlusRowsAndFractionClampedToTheTable) {
    struct case_row { uint32_t position; float row_time; const char* why; };
    // Each order here starts 64 rows after the one before, so order 25 starts at 1600 and order 27
    // at 1728. Clamping replaces only the order: position(28, 1, 0) still adds its row, giving
    // 1728 + 1.
    const case_row cases[] = {
        {position(0, 0, 0), 0.0f, "start of the module"},
        {position(2, 3, 128), 131.5f, "order 2 starts at row 128"},
        {position(1, 63, 255), 64.0f + 63.0f + 255.0f / 256.0f, "1/256-row resolution is kept exactly"},
        {position(25, 0, 0), 1600.0f, "the show's end"},
        {position(27, 63, 255), 1728.0f + 63.0f + 255.0f / 256.0f, "last order of the table"},
        {position(28, 1, 0), 1729.0f, "order 28 has no entry: clamped to the last"},
        {position(0xFFFF, 0, 0), 1728.0f, "a wild order never reads past the table"},
    };
    // Exact equality is fair here: the rows stay below 2048 and the fractions are multiples of
    // 1/256, which a float holds without rounding.
    for (const case_row& c : cases) EXPECT_EQ(row_time_from_position(c.position), c.row_time) << c.why;
}

TEST(MusicClock, VirtualClockStepsUntilTheNextTimeWouldPassTheLast) {
    virtual_row_clock clock(0.0, 1600.0, 50.0);
    float t = -1.0f;
    int frames = 0;
    float last = 0.0f;
    // The last row is included: 1600 / 50 is 32 steps, and the frame at row 0 makes 33.
    while (clock.next_row_time(&t)) {
        EXPECT_EQ(t, 50.0f * static_cast<float>(frames));
        last = t;
        ++frames;
    }
    EXPECT_EQ(frames, 33);
    EXPECT_EQ(last, 1600.0f);

    // The comparison is made on the float row_time: 3 * 0.1 rounds up to a
    // float above 0.3, so that frame is not rendered.
    virtual_row_clock fine(0.0, 0.3, 0.1);
    std::vector<float> seen;
    while (fine.next_row_time(&t)) seen.push_back(t);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], static_cast<float>(0.0 + 2 * 0.1)) << "first + n * step in double, then rounded";
}

TEST(MusicClock, AVirtualClockThatDoesNotAdvanceStopsWithAnError) {
    struct case_row { double first, last, step; int frames; const char* why; };
    // A float at 65536 has a spacing of 1/128, so adding 1/256 is a tie that rounds back to 65536
    // and the clock stops after one frame. Just below 32768 the spacing is 1/512, so all 256 steps
    // show, plus the first frame: 257.
    const case_row cases[] = {
        {0.0, 1.0, 1e-300, 1, "the step vanishes in the double sum"},
        {-1e30, 0.0, 1.0, 1, "the step vanishes in the float row"},
        {65536.0, 65537.0, 1.0 / 256.0, 1, "above 65536 a float resolves only 1/128 row"},
        {32767.0, 32768.0, 1.0 / 256.0, 257, "within the option's bounds every frame advances"},
        {-32768.0, -32767.0, 1.0 / 256.0, 257, ""},
    };
    for (const case_row& c : cases) {
        virtual_row_clock clock(c.first, c.last, c.step);
        float t = 0.0f, previous = 0.0f;
        int frames = 0;
        // The limit of 1000 ends the loop should a clock run on without stopping. It lies well
        // above the 257 frames of the longest case.
        while (clock.next_row_time(&t) && frames < 1000) {
            // The first frame has nothing to be compared with; its row may be negative, as with
            // -32768, and so below the initial 0.
            if (frames > 0) {
                ASSERT_GT(t, previous) << c.why;
            }
            previous = t;
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.why;
        // Reaching the last row is a normal end and leaves the error empty. Only the cases that
        // stop after one frame must report one.
        EXPECT_EQ(clock.error().empty(), c.frames > 1) << c.why;
        if (c.frames == 1) {
            EXPECT_NE(clock.error().find("the frame clock does not advance at row"), std::string::npos) << c.why;
        }
        EXPECT_FALSE(clock.next_row_time(&t)) << "a clock that stopped stays stopped";
    }
}

TEST(TickLog, SampleMapsToRowAndSubRowFraction) {
    tick_log log;
    // The entry's values are first sample, sample count, order, row, tick within the row and ticks
    // per row. Ticks 0 to 5 fall in row 10, 6 to 11 in row 11, and the log ends at sample 12 * 882
    // = 10584.
    for (int i = 0; i < 12; ++i)  // two rows of six 882-sample ticks, order 4
        tick_log_append(log, {i * 882, 882, 4, 10 + i / 6, i % 6, 6});
    struct case_row { int64_t sample; int32_t scale; uint32_t position; const char* why; };
    // Fractions are cut, not rounded: 3.5 / 6 * 256 = 149.33 gives 149. Past the end the fraction
    // stays at 255, since 256 would carry into row 12. With scale 1 the high half is the plain row
    // number, so the half row at tick 3 disappears.
    const case_row cases[] = {
        {0, 256, position(4, 10, 0), "first sample of the row"},
        {3 * 882 + 441, 256, position(4, 10, 149), "tick 3.5 of 6 is 149.33/256"},
        {6 * 882 - 1, 256, position(4, 10, 255), "last sample of a row stays in it"},
        {6 * 882, 256, position(4, 11, 0), "next row"},
        {-500, 256, position(4, 10, 0), "before the first tick"},
        {100000, 256, position(4, 11, 255), "past the last tick: its end"},
        {3 * 882, 1, 4u | (10u << 16), "scale 1 counts whole rows"},
    };
    for (const case_row& c : cases) EXPECT_EQ(tick_log_position(log, c.sample, c.scale), c.position) << c.why;
}

TEST(TickLog, OldTicksAreOverwrittenButRecentOnesStayFindable) {
    tick_log log;
    // Wraps the log several times, and the extra 17 keeps the last write off a multiple of the
    // capacity.
    const int ticks = tick_log::capacity * 3 + 17;
    // 384 ticks make one order: 64 rows of 6 ticks.
    for (int i = 0; i < ticks; ++i) tick_log_append(log, {int64_t(i) * 100, 100, i / 384, (i / 6) % 64, i % 6, 6});
    int i = ticks - 40;
    // The sample asked for is the first of tick i, so the fraction is the tick's share of the row
    // cut to a whole number, for example 256 * 1 / 6 = 42 for tick 1.
    EXPECT_EQ(tick_log_position(log, int64_t(i) * 100, 256),
              position(uint32_t(i / 384), uint32_t((i / 6) % 64), uint32_t(256 * (i % 6) / 6)));
}

TEST(MusicPosition, LaterMeansLaterOrderThenLaterRow) {
    // Comparing the packed words as plain integers would fail here: position(0, 63, 255) is
    // 0x3FFF0000 while position(1, 0, 0) is 1, because the order sits in the low bits.
    EXPECT_TRUE(music_position_after(position(1, 0, 0), position(0, 63, 255)));
    EXPECT_TRUE(music_position_after(position(3, 5, 1), position(3, 5, 0)));
    EXPECT_FALSE(music_position_after(position(3, 5, 0), position(3, 5, 0)));
    EXPECT_FALSE(music_position_after(position(2, 63, 0), position(3, 0, 0)));
}

// A device that plays at exactly the sample rate from time 0 and asks for the
// next buffer when `latency` buffers are still queued, each request arriving
// up to `jitter` late.
TEST(AudibleClock, TracksAJitteryDeviceWithinMillisecondsAndNeverGoesBack) {
    constexpr double rate = 44100.0;
    constexpr int64_t frequency = 1'000'000'000;  // nanosecond counter
    constexpr int buffer = 1024;
    const double buffer_seconds = buffer / rate;
    for (int latency : {0, 1, 2}) {
        for (double jitter : {0.0, 0.002, 0.008}) {
            // A fixed seed gives the same delays on each run, so a failure can be repeated.
            std::mt19937 random(1234 + latency);
            std::uniform_real_distribution<double> late(0.0, jitter);
            audible_clock clock;
            // The last argument is the number of samples still queued ahead of a newly requested
            // buffer, here whole buffers.
            audible_clock_reset(clock, rate, frequency, int64_t(latency) * buffer);
            int64_t previous = 0;
            double worst = 0.0;
            for (int k = 0; k < 2000; ++k) {
                // Buffer k starts playing at k * buffer_seconds.
                double due = (k - latency) * buffer_seconds;
                // With queued buffers the first requests come before time 0: at latency 2, buffer
                // 0 is requested about 46 ms early, so the clock must also take negative counter
                // values.
                double at = due + late(random);
                audible_clock_callback(clock, int64_t(at * frequency), buffer);
                double next_due = (k + 1 - latency) * buffer_seconds;
                for (int q = 0; q < 4; ++q) {  // frames read the clock between callbacks
                    // Reads fall at 1/8, 3/8, 5/8 and 7/8 of the way to the next request's due
                    // time. A buffer lasts about 23.2 ms and the jitter is at most 8 ms, so
                    // next_due stays after at and time only moves forward.
                    double t = at + (next_due - at) * (q + 0.5) / 4.0;
                    int64_t heard = audible_clock_sample(clock, int64_t(t * frequency));
                    // previous is carried over from one callback to the next, so a correction made
                    // by a new callback may not pull the clock back either.
                    ASSERT_GE(heard, previous) << "latency " << latency << " jitter " << jitter << " k " << k;
                    previous = heard;
                    // Before time 0 the device has not reached buffer 0, so the true position is
                    // held at 0.
                    double truth = std::max(0.0, t * rate);
                    // The error counts only once more than a window of callbacks has come in;
                    // until then the estimate is still settling. Dividing by the rate turns
                    // samples into seconds.
                    if (k > audible_clock::window) worst = std::max(worst, std::fabs(heard - truth) / rate);
                }
            }
            // The bound is tighter than the largest jitter: a clock that simply trusted the latest
            // callback's arrival time could be up to 8 ms off.
            EXPECT_LT(worst, 0.003) << "latency " << latency << " buffers, jitter " << jitter * 1000 << " ms";
        }
    }
}

TEST(AudibleClock, NothingHeardBeforeTheFirstCallbackOrBeyondWhatWasHanded) {
    audible_clock clock;
    // A counter frequency of 1000 makes the times below milliseconds, and 1024 samples are queued
    // ahead of the first buffer.
    audible_clock_reset(clock, 44100.0, 1000, 1024);
    EXPECT_EQ(audible_clock_sample(clock, 5000), 0);
    audible_clock_callback(clock, 1000, 1024);  // the device still plays its lead-in
    EXPECT_EQ(audible_clock_sample(clock, 1000), 0);
    // By elapsed time alone, 899 s at 44100 Hz would be over 39 million samples, but only one
    // buffer of 1024 was handed over.
    EXPECT_LE(audible_clock_sample(clock, 900000), 1024) << "a stalled callback cannot run the clock past the data";
}

// Gives each test its own directory and a module path inside it. SetUp does not create the module:
// a test writes the bytes it needs to path_ before loading.
class Decoder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fresh_test_dir("raydemo_clock_");
        path_ = (dir_ / "module.xm").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(Decoder, TicksFollowTheModuleThenCountRowsOnAfterItsEnd) {
    ASSERT_TRUE(write_bytes(path_, silent_xm(2, 6, 125)));
    module_decoder decoder;
    ASSERT_TRUE(decoder.load(path_.c_str())) << decoder.error();
    decoder.start(44100);
    int64_t expected_first = 0;
    const int module_ticks = 2 * 64 * 6;
    // Runs 70 rows past the module's 128, more than a whole order, so the order must step from 2
    // to 3 in the silence as well.
    for (int i = 0; i < module_ticks + 6 * 70; ++i) {
        tick_entry t;
        ASSERT_NE(decoder.next_tick(&t), nullptr);
        // Each tick must start where the previous one ended, with no gap or overlap, also across
        // the module's end.
        ASSERT_EQ(t.first_sample, expected_first);
        ASSERT_EQ(t.samples, 882) << "2.5 / 125 s at 44100 Hz";
        int rows = i / 6;
        ASSERT_EQ(t.speed, 6);
        ASSERT_EQ(t.tick, i % 6) << "tick " << i;
        ASSERT_EQ(t.row, rows % 64) << "tick " << i;
        ASSERT_EQ(t.order, rows / 64) << "tick " << i << ": after the end the orders go on, never back to 0";
        expected_first += t.samples;
    }
}

TEST_F(Decoder, WithoutAModuleSilenceRunsAtSpeedSixAnd125Bpm) {
    write_bytes(path_, {'n', 'o', 't', ' ', 'x', 'm'});
    module_decoder decoder;
    EXPECT_FALSE(decoder.load(path_.c_str()));
    EXPECT_FALSE(decoder.error().empty());
    EXPECT_FALSE(decoder.load((path_ + ".missing").c_str()));
    decoder.start(44100);
    tick_entry t;
    // The loop includes i = 384, so t is left holding the first tick after 64 full rows: order 1,
    // row 0, tick 0.
    for (int i = 0; i <= 6 * 64; ++i) {
        const int16_t* pcm = decoder.next_tick(&t);
        ASSERT_EQ(pcm[0], 0);
        // The buffer holds two values per sample, so this is the last value of the tick.
        ASSERT_EQ(pcm[2 * t.samples - 1], 0);
    }
    EXPECT_EQ(t.samples, 882);
    EXPECT_EQ(t.order, 1);
    EXPECT_EQ(t.row, 0);
    EXPECT_EQ(t.tick, 0);
    EXPECT_EQ(t.first_sample, int64_t(6 * 64) * 882);
}

TEST_F(Decoder, ASeekPlaysOnFromTheRowAndPastTheEndCountsOnFromThere) {
    ASSERT_TRUE(write_bytes(path_, silent_xm(4, 6, 125)));
    module_decoder decoder;
    ASSERT_TRUE(decoder.load(path_.c_str())) << decoder.error();
    decoder.start(44100);
    tick_entry t;
    // Starts the seeks from the silence after the end, so the first one has to bring the decoder
    // back into the module.
    for (int i = 0; i < 4 * 64 * 6 + 50; ++i) decoder.next_tick(&t);  // past the module's end
    struct case_row { int order, row; };
    // The seeks follow one another without a restart and go back, forward, to the last row and
    // beyond the end. From {3, 63}, row 255 overall, the seventh tick is already row 256, order 4
    // row 0; {0, 40} then returns from past the end.
    for (const case_row& c : {case_row{2, 10}, case_row{0, 0}, case_row{3, 63}, case_row{1, 0}, case_row{6, 5}, case_row{0, 40}}) {
        decoder.seek(c.order, c.row);
        int64_t first = 0;
        for (int i = 0; i < 6 * 80; ++i) {
            ASSERT_NE(decoder.next_tick(&t), nullptr);
            const int rows = c.order * 64 + c.row + i / 6;
            ASSERT_EQ(t.first_sample, first) << "the samples count from 0 again";
            ASSERT_EQ(t.tick, i % 6) << c.order << ":" << c.row << " tick " << i;
            ASSERT_EQ(t.row, rows % 64) << c.order << ":" << c.row << " tick " << i;
            ASSERT_EQ(t.order, rows / 64) << c.order << ":" << c.row << " tick " << i << " (past order 3: silence)";
            first += t.samples;
        }
    }
}

namespace {

struct seek_case {
    const char* name;
    sound_system& (*sound)();
};

}  // namespace

// Seeks on the two sounds that keep a position: the device's (SDL's dummy
// output) and the paced one of --no-sound, with the real clock between. The
// clock may have run on by the first read (a busy machine stops the test at
// any moment), but never by more than the time since the seek.
TEST_F(Decoder, TheMusicClockAfterASeekGivesTheRowItWentToThenNeverLessUntilTheNext) {
    ASSERT_TRUE(write_bytes(path_, silent_xm(26, 6, 125)));
    // SDL reads the variable when its audio starts, so it has to be set before init.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    using steady = std::chrono::steady_clock;
    constexpr double rows_per_second = 125.0 * 2.0 / 5.0 / 6.0;  // a tick of 2.5 / 125 s, six to a row
    constexpr float margin = 0.5f;  // the device may be handed a buffer (0.2 rows) ahead of the time
    for (const seek_case& c : {seek_case{"paced", &paced_sound}, seek_case{"device", &device_sound}}) {
        sound_system& sound = c.sound();
        ASSERT_TRUE(sound.init(44100)) << c.name;
        const uint32_t music = sound.music_load(path_.c_str());
        ASSERT_NE(music, 0u) << c.name << ": " << sound.load_error();
        sound.start();
        // Scale 256 puts 1/256-row fractions into the position, as in the packed positions above.
        sound.music_set_position_scaler(music, 256);
        sound.music_play(music);
        music_clock clock(sound, music);
        float t = 0.0f, last = 0.0f;
        steady::time_point sought;  // just before the seek (or the resume)
        // The highest row the music can have reached by now. For a seek to row 100 made 0.4 s ago:
        // 100 + 0.4 * 8.33 + 0.5, about 103.8. Called after a row is read, it also covers any
        // delay in between.
        auto at_most = [&](float row) {
            const double seconds = std::chrono::duration<double>(steady::now() - sought).count();
            return row + static_cast<float>(seconds * rows_per_second) + margin;
        };
        // From the seek's row on, never back, until the music has played on
        // (at least 0.4 s; a starved audio thread gets 20 s).
        auto runs_on_from = [&](float row, const char* what) {
            ASSERT_TRUE(clock.next_row_time(&t));
            EXPECT_GE(t, row) << c.name << ", " << what << ": the first row is the one it went to, or later";
            EXPECT_LE(t, at_most(row)) << c.name << ", " << what << ": not the row from before the seek";
            // Restarts the never-back check at this seek, so a jump to an earlier row does not
            // count as going back.
            last = t;
            const auto least = steady::now() + std::chrono::milliseconds(400);
            const auto deadline = steady::now() + std::chrono::seconds(20);
            // Reads for at least 0.4 s, about 3 rows. After that it waits only while the clock
            // still stands exactly on the starting row, until the deadline.
            while (steady::now() < least || (last == row && steady::now() < deadline)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ASSERT_TRUE(clock.next_row_time(&t));
                ASSERT_GE(t, last) << c.name << ", " << what;
                last = t;
            }
            EXPECT_GT(last, row) << c.name << ", " << what << ": the music plays on";
            EXPECT_LE(last, at_most(row)) << c.name << ", " << what << ": about 8 rows a second";
        };
        auto seek = [&](double row) {
            // The time is taken before the call, so whatever the seek itself takes is inside the
            // upper bound.
            sought = steady::now();
            return clock.seek(row);
        };
        // Lets the music get under way, so that the first seek leaves a playing position.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(seek(100.7), 100.0) << "a whole row";
        runs_on_from(100.0f, "--start 100");
        EXPECT_EQ(seek(64.0), 64.0);
        runs_on_from(64.0f, "back a pattern");
        EXPECT_EQ(seek(1536.0), 1536.0);
        runs_on_from(1536.0f, "on to the last pattern");
        // Paused: the seek's row stays until the pause ends, then the music goes on from it.
        clock.set_paused(true);
        EXPECT_EQ(seek(320.0), 320.0);
        // Unpaused, 0.3 s would move the music about 2.5 rows, so the exact comparison below shows
        // that the pause holds.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(clock.next_row_time(&t));
        EXPECT_EQ(t, 320.0f) << c.name << ": paused";
        // Timed anew from the resume; otherwise the paused time would loosen the upper bound by
        // those rows.
        sought = steady::now();
        clock.set_paused(false);
        runs_on_from(320.0f, "resumed after a seek while paused");
        sound.free();
    }
    // The environment belongs to the whole process, so the driver choice is taken back for tests
    // that run later.
    unsetenv("SDL_AUDIODRIVER");
}
