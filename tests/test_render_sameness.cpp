// The pictures do not depend on how the frames are rendered: on one thread,
// several frames in flight, or each frame split into bands, for any number of
// threads, every frame of a spread of the show is the same, and the same as
// the single-threaded renderer has always made (the pinned digest).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/frame_buffer.h"
#include "app/frame_loop.h"
#include "app/lifecycle.h"
#include "app/music_clock.h"
#include "app/video/surface.h"
#include "app/video/videowin.h"
#include "platform/display.h"
#include "platform/system.h"
#include "show/show_state.h"

#include "digest_sink.h"
#include "show_data.h"

namespace {

struct render_way {
    int32_t threads;
    bool frames_in_flight;
    bool loop;  // two shows back to back: the second restarts the exposure
    const char* name;
    bool wide = true;  // AVX2 where the processor has it; false: SSE2 only
};

class RenderSameness : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(built_show_data().complete); }

    // Rows 0, 16, 32, ... 1600 (where the script ends the show), as --rows gives them.
    // At width x height (the design's size unless given).
    static digest_sink play(const render_way& way, int32_t width = design_width, int32_t height = design_height) {
        const auto show = built_show_data().new_show();
        surface screen{0, 0, 0, nullptr, nullptr};
        videowin video(nullptr, headless_system());
        video.set_instance(&headless_display());
        EXPECT_EQ(video.open(screen, width, height, 16, 0), 0);
        struct twice_clock final : show_clock {
            virtual_row_clock rows{0, 1600, 16};
            int runs = 0, limit = 1;
            bool next_row_time(float* t) override { return runs < limit && rows.next_row_time(t); }
            void restart() override {
                ++runs;
                rows.restart();
            }
        } clock;
        clock.limit = way.loop ? 2 : 1;
        digest_sink sink;
        window_message message{window_message_code::none, 0};
        frame_loop_io io{show.get(), &clock, &video, &screen, &headless_display(), &sink, &message, way.loop, ""};
        io.threads = way.threads;
        io.offline = true;
        io.frames_in_flight = way.frames_in_flight;
        io.split_from_pixels = 0;  // bands at every size
        io.wide = way.wide;
        EXPECT_TRUE(frame_loop(io));
        return sink;
    }
};

// The digest of rows 0, 16, ..., 1600 of the whole show at 320 x 200 as
// the single-threaded renderer makes it. It changes only with the design of
// the pictures, never to make this test pass.
constexpr uint64_t pinned_show_digest = 0xae63a0c12e7a2982ull;

TEST_F(RenderSameness, EveryWayOfRenderingGivesTheSamePictures) {
    const render_way ways[] = {
        {1, false, false, "one thread"},
        {2, true, false, "2 threads, frames in flight"},
        {5, true, false, "5 threads, frames in flight"},
        {2, false, false, "2 threads, frames split into bands"},
        {7, false, false, "7 threads, frames split into bands"},
        {1, false, false, "one thread, without AVX2", false},
        {3, true, false, "3 threads ahead, without AVX2", false},
    };
    const digest_sink first = play(ways[0]);
    ASSERT_EQ(first.frames.size(), 1600u / 16 + 1);
    EXPECT_EQ(first.all, pinned_show_digest) << std::hex << "digest 0x" << first.all
                                             << ": the single-threaded pictures have changed";
    for (const render_way& way : ways) {
        const digest_sink other = play(way);
        ASSERT_EQ(other.frames.size(), first.frames.size()) << way.name;
        for (size_t i = 0; i < first.frames.size(); ++i)
            ASSERT_EQ(other.frames[i], first.frames[i]) << way.name << ": frame " << i << " differs";
    }
}

// A second show after --loop starts from the start-up exposure; frames in
// flight must restart it at the same frame as one thread does.
TEST_F(RenderSameness, ALoopedShowRendersTheSameAheadAsOnOneThread) {
    const digest_sink one = play({1, false, true, "one thread, looped"});
    const digest_sink ahead = play({3, true, true, "3 threads ahead, looped"});
    ASSERT_EQ(one.frames.size(), 2 * (1600u / 16 + 1));
    EXPECT_EQ(ahead.frames, one.frames);
}

// Other picture sizes follow the same rules on every thread count: wide and
// narrow, small enough that a band is two block rows, and HD.
TEST_F(RenderSameness, OtherSizesGiveTheSamePicturesOnEveryThreadCount) {
    struct size { int32_t width, height; };
    for (size sz : {size{96, 56}, size{644, 200}, size{1280, 720}}) {
        const digest_sink one = play({1, false, false, "one thread"}, sz.width, sz.height);
        for (const render_way& way : {render_way{3, false, false, "3 threads, bands"},
                                      render_way{8, false, false, "8 threads, bands"},
                                      render_way{4, true, false, "4 threads, frames in flight"}}) {
            const digest_sink other = play(way, sz.width, sz.height);
            ASSERT_EQ(other.frames, one.frames) << sz.width << " x " << sz.height << ", " << way.name;
        }
    }
}

}  // namespace
