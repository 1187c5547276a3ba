// The high-resolution timer that stamps the log.
#include <gtest/gtest.h>

#include "engine/support/hirestimer.h"
#include "fake_system.h"

TEST(HiresTimer, SecondsAreTicksSinceTheSecondReadOverTheFrequency) {
    fake_system sys;
    sys.frequency = 10'000'000;
    sys.counter = 5'000;
    sys.step_per_read = 1'000;  // the creation reads 5000, then keeps 6000 as start
    hirestimer timer(sys);
    // The start of 6000 cancels out, which leaves 25,000,000 ticks over 10,000,000 a second,
    // exactly 2.5. Had the timer kept its first read of 5000 as the start, the result would be
    // 2.5001.
    sys.counter = 6'000 + 25'000'000;
    sys.step_per_read = 0;
    EXPECT_DOUBLE_EQ(timer.seconds(), 2.5);
    EXPECT_TRUE(sys.calls.empty()) << "a working counter shows no message box";
}

TEST(HiresTimer, MissingCounterShowsOneBoxAndReadsAsZero) {
    // Each row spoils one condition and leaves the other two good, so a box can be traced to a
    // single cause.
    struct case_row { bool frequency_ok; bool first_read_ok; int64_t frequency; const char* why; };
    const case_row cases[] = {
        {false, true, 10'000'000, "frequency query fails"},
        {true, false, 10'000'000, "first counter read fails"},
        {true, true, 0, "a zero frequency would divide by zero"},
    };
    for (const case_row& c : cases) {
        fake_system sys;
        sys.frequency_ok = c.frequency_ok;
        sys.first_read_ok = c.first_read_ok;
        sys.frequency = c.frequency;
        hirestimer timer(sys);
        ASSERT_EQ(sys.calls.size(), 1u) << c.why;
        EXPECT_EQ(sys.calls[0], "box error|this machine doesn't support RDTSC (486?).") << c.why;
        // The counter moves on by about 12 seconds' worth of ticks, so a zero below cannot come
        // from a counter that stood still.
        sys.counter += 123'456'789;
        EXPECT_EQ(timer.seconds(), 0.0) << c.why << ": the log still calls seconds() for every line";
    }
}

TEST(HiresTimer, PlatformCounterIsMonotonicAndFine) {
    system_services& sys = headless_system();
    int64_t frequency = 0;
    ASSERT_TRUE(sys.counter_frequency(&frequency));
    // At 10,000 ticks a second one tick is 0.0001 s, the last decimal printed.
    EXPECT_GE(frequency, 10'000) << "the log prints four decimals of a second";
    hirestimer timer(sys);
    double previous = timer.seconds();
    EXPECT_GE(previous, 0.0);
    for (int i = 0; i < 1000; ++i) {
        double now = timer.seconds();
        // Equal values pass, because two quick reads may fall on the same tick.
        ASSERT_GE(now, previous);
        previous = now;
    }
}
