// The scheduler's rules: when events start, run and retire, in which order, the
// interpolation's arithmetic, the capacity of the active list, and what happens
// when the music clock runs backwards.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "engine/timeline/actions.h"
#include "engine/timeline/timeline.h"

namespace {

constexpr float once = -1;

// The record the events' targets point into: the scheduler and the tests'
// variables.
struct record {
    timeline tl;
    float floats[4];
    int32_t ints[active_capacity + 2];
    const int32_t* pointer;
    int32_t marker;
};

tlevent terminator() { return {10000, once, 0, nullptr, 0, 0, 0, 0}; }

// A test action that counts how often its event ran.
void count_run(const timeline& tl, void* vars) {
    ++*reinterpret_cast<int32_t*>(static_cast<char*>(vars) + tl.cur_event->target);
}

// Starts the scheduler on a table (the terminator is appended) and steps it
// through the given frame times.
struct Timeline : ::testing::Test {
    record r{};
    std::vector<tlevent> table;
    float &x = r.floats[0], &y = r.floats[1], &f = r.floats[2];
    int32_t &i = r.ints[0];

    // The offset of a variable of the record, as an event's target.
    intptr_t at(const void* p) const {
        return static_cast<const char*>(p) - reinterpret_cast<const char*>(&r);
    }
    void start(std::vector<tlevent> events) {
        table = std::move(events);
        table.push_back(terminator());
        timeline_start(r.tl, table.data(), static_cast<int32_t>(table.size()));
    }
    void frame(float t) { timeline_step(r.tl, t, &r); }
    bool is_active(const tlevent* e) const {
        for (int32_t k = 0; k < r.tl.active_list.count; ++k)
            if (r.tl.active_list.slot[k] == e) return true;
        return false;
    }
};

TEST_F(Timeline, LerpFloatRunsInsideItsIntervalAndRetiresWithoutRunning) {
    start({{0, 128, 0, lerp_float, at(&x), 0, 2, 1}});
    frame(0);
    EXPECT_EQ(x, 2.0f);
    frame(64);
    EXPECT_EQ(x, 1.5f);
    frame(127.75f);
    float last = x;
    frame(128.25f);
    EXPECT_EQ(x, last) << "the first frame past the end must not write";
    EXPECT_EQ(r.tl.active_list.count, 0) << "and must retire the event";
}

TEST_F(Timeline, InterpolationKeepsItsOrderOfOperations) {
    // Cases where the other orders of the same formula round to other values:
    // lerp_int 0 -> 90 over 64..384 at 288 is exactly 63 only when (to - from) * (t - start)
    // is divided last; the lerp_float case differs in the last bit of the float.
    i = -1;
    f = -1;
    start({{64, 384, 0, lerp_int, at(&i), 0, 0, 90}});
    frame(288);
    EXPECT_EQ(i, 63);
    start({{34, 148, 0, lerp_float, at(&f), 0, 0x1.64a72ep+5f, -0x1.3795d8p+5f}});
    frame(93.859375f);
    EXPECT_EQ(f, 0x1.7177f4p-1f);
}

TEST_F(Timeline, LerpIntTruncatesTowardZero) {
    struct {
        float from, to, t;
        int32_t want;
    } cases[] = {
        {0, 1000, 32, 500},
        {0, 1000, 63.96875f, 999},   // 999.51...
        {0, -1000, 63.96875f, -999}, // toward zero, not down
    };
    for (const auto& c : cases) {
        i = 12345;
        start({{0, 64, 0, lerp_int, at(&i), 0, c.from, c.to}});
        frame(c.t);
        EXPECT_EQ(i, c.want) << c.from << " -> " << c.to << " at t = " << c.t;
    }
}

TEST_F(Timeline, OneShotSetters) {
    struct {
        float from;
        int32_t want_int;
    } cases[] = {{1, 1}, {-0.5f, 0}, {-1.5f, -1}, {2.99f, 2}};
    for (const auto& c : cases) {
        i = 777;
        f = 777;
        start({{0, once, 0, set_int_from_float, at(&i), 0, c.from, 0},
               {0, once, 0, set_float, at(&f), 0, c.from, 0}});
        frame(0);
        EXPECT_EQ(i, c.want_int) << "set_int_from_float " << c.from;
        EXPECT_EQ(f, c.from) << "set_float " << c.from;
        EXPECT_EQ(r.tl.active_list.count, 0) << "one-shots never join the active list";
    }

    // A word is an address in the record being stepped (or null): one table
    // serves every copy of a show.
    start({{5, once, 0, set_word, at(&r.pointer), at(&r.marker), 0, 0},
           {6, once, 0, set_word, at(&r.pointer), tl_null_word, 0, 0}});
    frame(4.99f);
    EXPECT_EQ(r.pointer, nullptr) << "not due yet";
    record copy = r;
    frame(5);
    EXPECT_EQ(r.pointer, &r.marker);
    timeline_step(copy.tl, 5, &copy);
    EXPECT_EQ(copy.pointer, &copy.marker) << "the copy's word points into the copy";
    frame(6);
    EXPECT_EQ(r.pointer, nullptr) << "the null word";
}

TEST_F(Timeline, AJumpOverAnIntervalSkipsItButNotAOneShot) {
    int32_t &interval_runs = r.ints[0], &shot_runs = r.ints[1];
    start({{128, once, 0, count_run, at(&shot_runs), 0, 0, 0},
           {128, 132, 0, count_run, at(&interval_runs), 0, 0, 0}});
    frame(127.5f);
    EXPECT_EQ(shot_runs + interval_runs, 0);
    frame(140);
    EXPECT_EQ(shot_runs, 1);
    EXPECT_EQ(interval_runs, 0) << "entered and left the active list in one frame";
    EXPECT_EQ(r.tl.active_list.count, 0);
}

TEST_F(Timeline, EventWithEqualStartAndEndRunsOnlyAtThatExactTime) {
    struct {
        std::vector<float> frames;
        int want_runs;
    } cases[] = {{{447.75f, 448.25f}, 0}, {{447.75f, 448, 448.25f}, 1}};
    for (const auto& c : cases) {
        int32_t& runs = r.ints[0];
        runs = 0;
        start({{448, 448, 0, count_run, at(&runs), 0, 0, 0}});
        for (float t : c.frames) frame(t);
        EXPECT_EQ(runs, c.want_runs) << "frames: " << c.frames.size();
    }
    // An interpolation with no span gets its end value instead of 0 / 0.
    x = 0;
    start({{50, 50, 0, lerp_float, at(&x), 0, 1, 3}});
    frame(50);
    EXPECT_EQ(x, 3.0f);
}

TEST_F(Timeline, TriggerGatesAnIntervalEvent) {
    // Event 0 never has its flag raised: it stays listed and silent until its end.
    // Event 1's flag is raised once by a one-shot: it runs once and lowers the flag.
    int32_t &gated_runs = r.ints[0], &raised_runs = r.ints[1];
    start({{0, 10, 7, count_run, at(&gated_runs), 0, 0, 0},
           {0, 10, 8, count_run, at(&raised_runs), 0, 0, 0},
           {2, once, 0, set_int_from_float, at(&r.tl.trigger_flags[8]), 0, 1, 0},
           {3, 6, 200, count_run, at(&gated_runs), 0, 0, 0}});  // gate outside the table: never opens
    const tlevent* gated = &table[0];
    for (float t = 0; t <= 10; t += 1) frame(t);
    EXPECT_EQ(gated_runs, 0);
    EXPECT_TRUE(is_active(gated)) << "an unopened gate keeps the event listed";
    EXPECT_EQ(raised_runs, 1);
    EXPECT_EQ(r.tl.trigger_flags[8], 0);
    frame(10.5f);
    EXPECT_FALSE(is_active(gated)) << "retired once its end has passed";
    EXPECT_EQ(r.tl.active_list.count, 0);
}

TEST_F(Timeline, SameFrameOrderOneShotsFirstThenIntervalsInStartingOrder) {
    start({{0, 448, 0, lerp_float, at(&x), 0, 0, 448},  // started first
           {0, 448, 0, lerp_float, at(&y), 0, 0, 448},
           {128, once, 0, set_float, at(&x), 0, -7, 0},
           {128, 200, 0, set_float, at(&y), 0, -9, 0},  // started later: wins over event 1
           {128, once, 0, set_float, at(&x), 0, -8, 0}});
    frame(0);
    frame(128);
    EXPECT_EQ(x, 128.0f) << "the running interval overwrites both one-shots";
    EXPECT_EQ(y, -9.0f) << "of two intervals on one target the later-started one remains";

    // Between themselves, due one-shots run in table order.
    start({{0, once, 0, set_float, at(&x), 0, 1, 0}, {0, once, 0, set_float, at(&x), 0, 2, 0}});
    frame(0);
    EXPECT_EQ(x, 2.0f);
}

TEST_F(Timeline, ActiveListHolds200EventsAndDropsTheRest) {
    int32_t* const runs = r.ints;
    std::vector<tlevent> events;
    for (int k = 0; k <= active_capacity; ++k) events.push_back({0, 10, 0, count_run, at(&runs[k]), 0, 0, 0});
    events.push_back({20, 30, 0, count_run, at(&runs[active_capacity + 1]), 0, 0, 0});
    start(events);
    frame(0);
    frame(5);
    EXPECT_EQ(r.tl.active_list.count, active_capacity);
    EXPECT_EQ(runs[0], 2);
    EXPECT_EQ(runs[active_capacity - 1], 2);
    EXPECT_EQ(runs[active_capacity], 0) << "the 201st event is dropped";
    frame(15);  // retires the 200; a frame that started a new event first would still find the list full
    EXPECT_EQ(r.tl.active_list.count, 0);
    frame(20);
    EXPECT_EQ(r.tl.active_list.count, 1) << "retired slots are free again";
    EXPECT_EQ(runs[active_capacity], 0) << "a dropped event never comes back";
    EXPECT_EQ(runs[active_capacity + 1], 1);
}

TEST_F(Timeline, TimeGoingBackwardsNeitherReplaysNorRevives) {
    int32_t &shot_runs = r.ints[0], &early_runs = r.ints[1], &late_runs = r.ints[2];
    x = -1;
    start({{5, once, 0, count_run, at(&shot_runs), 0, 0, 0},
           {6, 8, 0, count_run, at(&early_runs), 0, 0, 0},
           {10, 40, 0, lerp_float, at(&x), 0, 100, 400},
           {10, 40, 0, count_run, at(&late_runs), 0, 0, 0}});
    frame(7);
    frame(20);
    EXPECT_EQ(x, 200.0f);
    EXPECT_EQ(shot_runs, 1);
    EXPECT_EQ(early_runs, 1);
    const tlevent* cursor = r.tl.tl_cursor;

    frame(2);  // back before every start
    EXPECT_EQ(r.tl.tl_cursor, cursor) << "the cursor never moves back";
    EXPECT_EQ(shot_runs, 1) << "a one-shot is not replayed";
    EXPECT_EQ(early_runs, 1) << "a retired event is not revived";
    EXPECT_EQ(x, 200.0f) << "an active interpolation is not extrapolated before its start";
    EXPECT_EQ(late_runs, 1);

    frame(7);
    EXPECT_EQ(early_runs, 1);
    frame(25);  // forward again: the still-active event carries on
    EXPECT_EQ(x, 250.0f);
    EXPECT_EQ(late_runs, 2);
    EXPECT_EQ(shot_runs, 1);
}

TEST_F(Timeline, CursorStopsAtTheTerminatorWhateverTheTime) {
    int32_t& runs = r.ints[0];
    start({{0, once, 0, count_run, at(&runs), 0, 0, 0}});
    for (float t : {0.0f, 20000.0f, INFINITY, NAN}) frame(t);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(r.tl.tl_cursor, &table.back());
}

TEST_F(Timeline, TimelineStartResetsCursorActiveListAndFlags) {
    int32_t &shot_runs = r.ints[0], &interval_runs = r.ints[1];
    start({{0, once, 0, count_run, at(&shot_runs), 0, 0, 0},
           {0, 100, 0, count_run, at(&interval_runs), 0, 0, 0}});
    frame(50);
    r.tl.trigger_flags[3] = 1;
    ASSERT_EQ(r.tl.active_list.count, 1);

    timeline_start(r.tl, table.data(), static_cast<int32_t>(table.size()));
    EXPECT_EQ(r.tl.tl_cursor, &table[0]);
    EXPECT_EQ(r.tl.active_list.count, 0);
    for (int32_t flag : r.tl.trigger_flags) EXPECT_EQ(flag, 0);

    frame(0);  // the show plays again from the start
    EXPECT_EQ(shot_runs, 2);
    EXPECT_EQ(interval_runs, 2);
}

}  // namespace
