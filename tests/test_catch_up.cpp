// A run that starts later in the show, or renders only some of its frames,
// shows the frames the whole run shows at the same rows: the show (timeline,
// rig, exposure) is stepped through the frames it does not render. And the
// exposure track: a run's gains written, and read back by a piece of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/exposure_track.h"
#include "app/frame_buffer.h"
#include "app/frame_loop.h"
#include "app/music_clock.h"
#include "app/video/surface.h"
#include "app/video/videowin.h"
#include "platform/display.h"
#include "platform/system.h"
#include "show/show_frame.h"
#include "show/show_script.h"
#include "show/show_state.h"

#include "digest_sink.h"
#include "show_data.h"
#include "test_dir.h"

namespace {

struct run_spec {
    double first, last, step, show_step = 0.0;
    int32_t threads = 1;
    bool in_flight = false;
    bool high = false;
    exposure_track* in = nullptr;
    exposure_track_writer* out = nullptr;
    bool exposure_only = false;
};

// The frames are small.
constexpr int32_t width = 96, height = 56;

// The frames of --rows first:last:step as the program runs them, at a small
// size, each shown frame's digest and row.
digest_sink run(const run_spec& r) {
    const auto show = built_show_data().new_show(r.high);
    surface screen{0, 0, 0, nullptr, nullptr};
    videowin video(nullptr, headless_system());
    video.set_instance(&headless_display());
    EXPECT_EQ(video.open(screen, width, height, r.high ? 32 : 16, 0), 0);
    virtual_row_clock clock(r.first, r.last, r.step, r.show_step);
    digest_sink sink;
    window_message message{window_message_code::none, 0};
    frame_loop_io io{show.get(), &clock, &video, &screen, &headless_display(), &sink, &message, false, ""};
    io.threads = r.threads;
    io.offline = true;
    io.frames_in_flight = r.in_flight;
    io.look = r.high ? picture_look::high : picture_look::designed;
    io.exposure_in = r.in;
    io.exposure_out = r.out;
    io.exposure_only = r.exposure_only;
    EXPECT_TRUE(frame_loop(io));
    EXPECT_TRUE(clock.error().empty()) << clock.error();
    return sink;
}

// Every frame of `part` is the frame of `whole` at the same row.
void expect_frames_of(const digest_sink& part, const digest_sink& whole, const std::string& what) {
    ASSERT_FALSE(part.frames.empty()) << what;
    size_t j = 0;
    for (size_t i = 0; i < part.frames.size(); ++i) {
        while (j < whole.rows.size() && whole.rows[j] < part.rows[i]) ++j;
        ASSERT_LT(j, whole.rows.size()) << what << ": row " << part.rows[i] << " is not in the whole run";
        ASSERT_EQ(whole.rows[j], part.rows[i]) << what << ": row " << part.rows[i] << " is not in the whole run";
        EXPECT_EQ(part.frames[i], whole.frames[j]) << what << ": the frame of row " << part.rows[i] << " differs";
    }
}

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CatchUp : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(built_show_data().complete); }
};

}  // namespace

// Scene 3's light fades end before row 700: a run from there must have them
// done, and the exposure the frames before it left.
TEST_F(CatchUp, ARunFromALaterRowShowsTheWholeRunsFramesThere) {
    struct Case {
        run_spec part, whole;
        const char* why;
    };
    const Case cases[] = {
        {{700, 716, 2}, {0, 716, 2}, "from row 700 every 2 rows"},
        {{301, 341, 4, 0, 3, true}, {1, 341, 4}, "from row 301 every 4 rows (the run from 1), frames in flight"},
        {{1000, 1040, 8, 0, 1, false, true}, {0, 1040, 8, 0, 1, false, true}, "the high look"},
        {{600, 680, 16, 1}, {0, 680, 1}, "every 16th frame of the show run every row"},
        {{600.5, 680, 16, 0.5, 3}, {0, 680, 0.5, 0, 3}, "every 32nd of the show run every half row, split frames"},
    };
    for (const Case& c : cases) {
        const digest_sink whole = run(c.whole);
        const digest_sink part = run(c.part);
        expect_frames_of(part, whole, c.why);
    }
}

// Without the whole run before it, a late start is another picture: the
// catch-up is what makes the two agree (this holds the test above to account).
TEST_F(CatchUp, TheFramesBeforeARunsFirstRowChangeItsPictures) {
    const digest_sink late = run({700, 700, 2});
    const digest_sink early = run({698, 700, 2, 0, 1});
    ASSERT_EQ(late.frames.size(), 1u);
    ASSERT_EQ(early.frames.size(), 2u);
    EXPECT_EQ(late.frames[0], early.frames[1]) << "row 700 is the same frame however many frames led to it";
    const digest_sink coarse = run({700, 700, 700});
    ASSERT_EQ(coarse.frames.size(), 1u);
    EXPECT_NE(coarse.frames[0], late.frames[0]) << "the show run every 700 rows is at another exposure at row 700";
}

TEST_F(CatchUp, AnExposureTrackLetsAPieceRenderTheWholeRunsFrames) {
    const std::filesystem::path dir = fresh_test_dir("raydemo_catchup_");
    // The whole run, with its track.
    exposure_track_writer out;
    ASSERT_TRUE(out.open((dir / "whole.exposure").string()));
    const digest_sink whole = run({0, 1200, 4, 0, 3, true, false, nullptr, &out});
    ASSERT_TRUE(out.finish());
    // The same track from the exposure alone: coarse rays only, no frames.
    exposure_track_writer only;
    ASSERT_TRUE(only.open((dir / "only.exposure").string()));
    const digest_sink none = run({0, 1200, 4, 0, 1, false, false, nullptr, &only, true});
    ASSERT_TRUE(only.finish());
    EXPECT_TRUE(none.frames.empty()) << "the exposure alone renders no frame";
    EXPECT_EQ(file_text(dir / "only.exposure"), file_text(dir / "whole.exposure"));

    exposure_track track;
    ASSERT_TRUE(track.read((dir / "whole.exposure").string())) << track.error();
    EXPECT_EQ(track.frames(), 301);
    // Pieces read their gains: the frames of the whole run, on one thread
    // and in flight, in both looks' runs of the same show.
    for (const run_spec& piece : {run_spec{800, 900, 4, 0, 1, false, false, &track},
                                  run_spec{1100, 1200, 4, 0, 3, true, false, &track}})
        expect_frames_of(run(piece), whole, "a piece from row " + std::to_string(int(piece.first)));

    // A track made for another run is refused by the row it does not have.
    const auto show = built_show_data().new_show();
    surface screen{0, 0, 0, nullptr, nullptr};
    videowin video(nullptr, headless_system());
    video.set_instance(&headless_display());
    ASSERT_EQ(video.open(screen, width, height, 16, 0), 0);
    virtual_row_clock clock(2, 20, 4);  // rows 2, 6, ...: frame 0 of the track is row 0
    digest_sink sink;
    window_message message{window_message_code::none, 0};
    frame_loop_io io{show.get(), &clock, &video, &screen, &headless_display(), &sink, &message, false, ""};
    io.offline = true;
    io.exposure_in = &track;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(frame_loop(io));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("it was made for another run"), std::string::npos) << said;
    EXPECT_TRUE(sink.frames.empty());
    std::filesystem::remove_all(dir);
}

// Live (--start, a seek): the show replayed to the row has its light fades
// done as the whole show has them; a cold start at the row does not.
TEST(ShowReplay, AShowReplayedToARowHasTheWholeShowsColoursThere) {
    ASSERT_TRUE(built_show_data().complete);
    const auto replayed = built_show_data().new_show(), whole = built_show_data().new_show(),
               cold = built_show_data().new_show();
    show_replay(*replayed, 700, 1.0);
    show_step(*replayed, 700);
    show_setup(*whole);
    for (int row = 0; row <= 700; ++row) show_step(*whole, static_cast<float>(row));
    show_setup(*cold);
    show_step(*cold, 700);
    auto colours = [](const show_state& s) {
        std::vector<int32_t> c;
        for (const light& l : s.light_table) c.insert(c.end(), l.colour, l.colour + 3);
        return c;
    };
    EXPECT_EQ(colours(*replayed), colours(*whole));
    EXPECT_EQ(replayed->cur_scene, &replayed->scene3);
    EXPECT_EQ(replayed->anim_phase, whole->anim_phase);
    EXPECT_NE(colours(*cold), colours(*whole)) << "a cold start at row 700 misses the fades that ended before it";
}

TEST(ExposureTrack, LinesGiveTheirFloatsBackExactlyAndBadOnesAreRefused) {
    // Gains and rows round trip bit for bit.
    for (float g : {0.2f, 0.790569425f, 1.29999995f, 5.0f, 0.123456791f}) {
        int64_t i = 0;
        float row = 0, gain = 0;
        std::string line = exposure_line(7, 1234.56787f, g);
        ASSERT_EQ(line.back(), '\n');
        line.pop_back();
        ASSERT_TRUE(parse_exposure_line(line, &i, &row, &gain)) << line;
        EXPECT_EQ(i, 7);
        EXPECT_EQ(row, 1234.56787f);
        EXPECT_EQ(gain, g);
    }
    const std::filesystem::path dir = fresh_test_dir("raydemo_track_");
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"0 0 1\n1 2 1.5\n", ""},
        {"0 0 1\n2 2 1.5\n", "is frame 2 where frame 1 comes next"},
        {"0 0 1\n1 2 9\n", "gives a gain the exposure never has"},
        {"0 0\n", "is not \"frame row gain\""},
        {"0 0 1 1\n", "is not \"frame row gain\""},
        {"x 0 1\n", "is not \"frame row gain\""},
        {"0 nan 1\n", "is not \"frame row gain\""},
    };
    for (const Case& c : cases) {
        const std::filesystem::path p = dir / "t.exposure";
        std::ofstream(p) << c.text;
        exposure_track t;
        const bool ok = t.read(p.string());
        EXPECT_EQ(ok, c.error[0] == '\0') << c.text;
        if (!ok) {
            EXPECT_NE(t.error().find(c.error), std::string::npos) << c.text << ": " << t.error();
        }
    }
    exposure_track missing;
    EXPECT_FALSE(missing.read((dir / "none").string()));
    EXPECT_NE(missing.error().find("cannot read the exposure track"), std::string::npos);
    std::filesystem::remove_all(dir);
}
