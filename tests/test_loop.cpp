// Playing the show again: the frame loop resets the show state and its own
// exposure, so that a looped show repeats the first run frame for frame.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// Row times first, first + step, ... up to last; then, after each restart, the
// same again; stops for good after `runs` runs.
struct rows_clock final : show_clock {
    float step;
    int runs;
    int started = 1;
    int frame = 0;
    rows_clock(float s, int r) : step(s), runs(r) {}
    bool next_row_time(float* t) override {
        if (started > runs) return false;
        *t = static_cast<float>(frame++) * step;
        return true;
    }
    void restart() override {
        ++started;
        frame = 0;
    }
};

}  // namespace

TEST(FrameLoop, ALoopedShowRepeatsTheFirstRunFrameForFrame) {
    const auto show = built_show_data().new_show();

    surface screen{0, 0, 0, nullptr, nullptr};
    videowin video(nullptr, headless_system());
    video.set_instance(&headless_display());
    ASSERT_EQ(video.open(screen, design_width, design_height, 16, 0), 0);

    // Two whole shows, 8 rows a frame: the second must start from a clean state
    // (exposure, the lagging camera of scene 4, the script's content changes).
    rows_clock clock(8.0f, 2);
    digest_sink sink;
    window_message message{window_message_code::none, 0};
    frame_loop_io io{show.get(), &clock, &video, &screen, &headless_display(), &sink, &message, true, ""};
    ASSERT_TRUE(frame_loop(io));
    ASSERT_EQ(clock.started, 3) << "the show ended twice and was started again each time";
    const size_t per_run = 1600 / 8 + 1;  // rows 0 .. 1600, the script's end at 1600
    ASSERT_EQ(sink.frames.size(), 2 * per_run);
    for (size_t i = 0; i < per_run; ++i) {
        ASSERT_EQ(sink.rows[i], sink.rows[per_run + i]);
        EXPECT_EQ(sink.frames[i], sink.frames[per_run + i]) << "frame at row " << sink.rows[i] << " differs in the loop";
    }
    EXPECT_NE(sink.frames[10], sink.frames[100]);
}
