// The thread governor settles on the count that renders fastest, whatever the
// host makes of the counts, and keeps all threads where more are faster.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/support/thread_governor.h"

namespace {

// Frames rendered one after another with `seconds(threads)` each; the count
// the governor uses at the end, and how many frames used another count.
struct run {
    int last = 0, off = 0;
};
run play(int most, int frames, const std::function<double(int)>& seconds, int settled) {
    thread_governor g;
    run r;
    for (int f = 0; f < frames; ++f) {
        const int n = g.threads(most);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, most);
        g.record(n, seconds(n));
        r.last = n;
        if (f >= frames / 2 && n != settled) ++r.off;
    }
    r.last = g.current(most);
    return r;
}

TEST(ThreadGovernor, KeepsEveryThreadWhereMoreAreFaster) {
    const run r = play(15, 2000, [](int n) { return 0.010 / n + 0.0005; }, 15);
    EXPECT_EQ(r.last, 15);
    EXPECT_LT(r.off, 40) << "tries of fewer threads grow rare: " << r.off << " of 1000 frames";
}

// A busy host: past four threads each more makes a frame wait longer.
TEST(ThreadGovernor, FindsTheFastestCountOnABusyHost) {
    auto busy = [](int n) { return 0.010 / std::min(n, 4) + 0.002 * std::max(0, n - 4); };
    const run r = play(15, 2000, busy, 4);
    EXPECT_GE(r.last, 3);
    EXPECT_LE(r.last, 5);
}

// The host quietens: the governor climbs back to every thread.
TEST(ThreadGovernor, ClimbsBackWhenTheHostQuietens) {
    thread_governor g;
    int n = 0;
    for (int f = 0; f < 1500; ++f) {
        n = g.threads(15);
        g.record(n, 0.010 / std::min(n, 4) + 0.002 * std::max(0, n - 4));
    }
    ASSERT_LE(g.current(15), 5);
    for (int f = 0; f < 3000; ++f) {
        n = g.threads(15);
        g.record(n, 0.010 / n);
    }
    EXPECT_EQ(g.current(15), 15);
}

TEST(ThreadGovernor, OneThreadIsAllThereIs) {
    const run r = play(1, 300, [](int) { return 0.01; }, 1);
    EXPECT_EQ(r.last, 1);
    EXPECT_EQ(r.off, 0);
}

}  // namespace
