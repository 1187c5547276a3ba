// A large frame split into bands of block rows is the frame of one thread,
// also where a band edge runs through blocks that both bands refine. A
// position on such an edge is visited from both sides, and the two visits'
// rays differ in the last bit (the block origin's part of the direction is
// rounded on its own), so which visit makes the sample shows only now and
// then in the picture: frames are held against one thread word by word and
// by the ray of every sample their listed blocks hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/raytrace/trace_scene.h"
#include "engine/sampler/render_frame.h"
#include "engine/scene/frame_scene.h"
#include "engine/support/worker_pool.h"
#include "show/show_frame.h"
#include "sampler_fixture.h"
#include "show/show_script.h"
#include "show/show_state.h"
#include "show_data.h"

namespace {

constexpr int32_t W = 1920, H = 1080, GW = W + 1;
constexpr int32_t thread_counts[] = {2, 3, 4, 8, 15};

struct renderer {
    explicit renderer(int threads) : pool(threads), workers(threads) {
        fs.adapt_threads = false;  // the bands of exactly this many threads
    }
    void render(const trace_scene& scene, const render_settings& st) {
        frame.assign(size_t(GW) * (H + 1), 0u);
        ASSERT_GE(render_frame(fs, pool, workers.data(), scene, frame.data(), st), 0.0f);
    }
    bool listed(int32_t x, int32_t y) const {
        return x >= 0 && x < W && y >= 0 && y < H && fs.listed[(y / 8) * (W / 4) + x / 4];
    }
    worker_pool pool;
    std::vector<sampler_worker> workers;
    frame_sampler fs;
    std::vector<packedcolor> frame;
};

class BandEdges : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(built_show_data().complete); }

    // The show's frame at `row` as a run started there makes it (--rows
    // ROW:...): the start-up exposure, so the same on every thread count.
    // False where no scene is shown.
    bool step_to(int32_t row, render_settings& st) {
        show->reset();
        show_setup(*show);
        show_step(*show, static_cast<float>(row));
        exposure_state exposure;
        if (!show_build(*show, exposure, *built)) return false;
        trace_scene_setup(*scene, built->quadric_pool, built->quadric_count(), built->working_lights);
        st = {W, H, 2, show->fov_scale, show->glow_mode != 0};
        return true;
    }

    std::unique_ptr<show_state> show = built_show_data().new_show();
    std::unique_ptr<frame_scene> built = std::make_unique<frame_scene>();
    std::unique_ptr<trace_scene> scene = std::make_unique<trace_scene>();
};

// Positions on the band edges of `threads` threads that listed blocks on both
// sides visit and that took a half-pixel sample, in the frame `one` rendered.
int32_t shared_edge_samples(const renderer& one, int32_t threads) {
    framegrid g;
    framegrid_setup(g, W, H, 1.0f);
    int32_t n = 0;
    for (int32_t y : band_starts(g, threads)) {
        if (y == 0) continue;
        for (int32_t x = 0; x <= W; ++x) {
            const bool above = one.listed(x & ~3, y - 8) || (x % 4 == 0 && one.listed(x - 4, y - 8));
            const bool below = one.listed(x & ~3, y) || (x % 4 == 0 && one.listed(x - 4, y));
            n += above && below && one.fs.halfpixel_grid[y * GW + x] != nullptr;
        }
    }
    return n;
}

// Every word of the picture, and the ray of every primary and half-pixel
// sample of the listed blocks; the first difference is reported.
void expect_same_frame(const renderer& one, const renderer& other, int32_t row, int32_t threads) {
    SCOPED_TRACE(testing::Message() << "row " << row << ", " << threads << " threads");
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            ASSERT_EQ(other.frame[y * GW + x], one.frame[y * GW + x]) << "pixel " << x << "," << y;
    for (int32_t by = 0; by < H; by += 8) {
        for (int32_t bx = 0; bx < W; bx += 4) {
            if (!one.listed(bx, by)) continue;
            ASSERT_TRUE(other.listed(bx, by)) << "block " << bx << "," << by;
            for (int32_t j = 0; j <= 8; ++j) {
                for (int32_t i = 0; i <= 4; ++i) {
                    const int32_t p = (by + j) * GW + bx + i;
                    for (auto grid : {&frame_sampler::sample_grid, &frame_sampler::halfpixel_grid}) {
                        const samplenode* a = (one.fs.*grid)[p];
                        const samplenode* b = (other.fs.*grid)[p];
                        const char* kind = grid == &frame_sampler::sample_grid ? "primary" : "half-pixel";
                        ASSERT_EQ(a == nullptr, b == nullptr) << kind << " sample at " << bx + i << "," << by + j;
                        if (!a) continue;
                        ASSERT_TRUE(b->dirx == a->dirx && b->diry == a->diry)
                            << kind << " ray at " << bx + i << "," << by + j << ": " << std::hexfloat << b->dirx
                            << ", " << b->diry << " where one thread traces " << a->dirx << ", " << a->diry;
                    }
                }
            }
        }
    }
}

// A spread of the show at 1920 x 1080, and for each thread count the rows
// whose band edges cross the most refined blocks with half-pixel samples on
// the edge, found by rendering the spread on one thread.
TEST_F(BandEdges, SplitFramesAreTheFramesOfOneThread) {
    renderer one(1);
    struct scored {
        int32_t row, count;
    };
    std::vector<std::vector<scored>> by_threads(std::size(thread_counts));
    std::set<int32_t> rows;
    render_settings st{};
    for (int32_t row = 0; row <= 1600; row += 16) {
        if (!step_to(row, st)) continue;
        one.render(*scene, st);
        if (row % 200 == 0) rows.insert(row);
        for (size_t k = 0; k < std::size(thread_counts); ++k)
            by_threads[k].push_back({row, shared_edge_samples(one, thread_counts[k])});
    }
    for (std::vector<scored>& s : by_threads) {
        std::stable_sort(s.begin(), s.end(), [](scored a, scored b) { return a.count > b.count; });
        ASSERT_GT(s.front().count, 0) << "no frame of the spread has a band edge through refined blocks";
        for (size_t i = 0; i < 2 && i < s.size(); ++i) rows.insert(s[i].row);
    }

    std::vector<std::unique_ptr<renderer>> split;
    for (int32_t t : thread_counts) split.push_back(std::make_unique<renderer>(t));
    for (int32_t row : rows) {
        ASSERT_TRUE(step_to(row, st));
        one.render(*scene, st);
        for (size_t k = 0; k < split.size(); ++k) {
            split[k]->render(*scene, st);
            expect_same_frame(one, *split[k], row, thread_counts[k]);
            if (HasFatalFailure()) return;
        }
    }
}

// When the thread governor tries fewer threads (from the 17th frame on), a
// pool helper past that count may still take one of the frame's tasks (one
// that was late to leave the pool's last job): every worker is bound to the
// frame, none keeps the lists of an earlier one, and the frames stay those
// of one thread.
TEST_F(BandEdges, FramesOnFewerThreadsThanThePoolBindEveryWorker) {
    renderer one(1), split(15);
    split.fs.adapt_threads = true;
    samplenode* const stale = reinterpret_cast<samplenode*>(alignof(samplenode));
    render_settings st{};
    for (int32_t row = 560; row < 560 + 24 * 2; row += 2) {
        ASSERT_TRUE(step_to(row, st));
        const int32_t lists = scene->count;  // a list per quadric
        for (sampler_worker& w : split.workers) std::fill(w.heads, w.heads + lists, stale);
        split.render(*scene, st);
        for (size_t i = 0; i < split.workers.size(); ++i)
            ASSERT_EQ(std::count(split.workers[i].heads, split.workers[i].heads + lists, stale), 0)
                << "row " << row << ": worker " << i << " was not bound to the frame";
        one.render(*scene, st);
        expect_same_frame(one, split, row, 15);
        if (HasFatalFailure()) return;
    }
}

// A frame whose half-pixel visits outgrow the room that one thread has for
// them (pool_capacity - grid_w * grid_h) runs out of it at a visit that one
// thread's order decides: split, it is still the frame of one thread. Every
// column of an 8 x 64 frame shows its own strip of plane, so every block is
// listed and every position asks for a half-pixel ray (1440 visits, 585 of
// room).
TEST(BandEdgesRoom, AFrameThatRunsOutOfHalfPixelRoomIsTheFrameOfOneThread) {
    constexpr int32_t w = 8, h = 64;
    fixture::frame f;
    fixture::clear_scene(*f.scene);
    framegrid g;
    framegrid_setup(g, w, h, 1.0f);
    for (int c = 0; c <= w; ++c) {
        quadric& strip = fixture::add_plane(*f.scene, 5.0f, fixture::checker_texture, 1024);
        const float xc = 5.0f * (c * g.dx + g.x0);
        fixture::clip(*f.scene, strip, {-1, 0, 0}, xc - 1.25f * g.dx);
        fixture::clip(*f.scene, strip, {1, 0, 0}, -(xc + 1.25f * g.dx));
    }
    const trace_scene& scene = f.trace();
    const render_settings st = {w, h, 2, 1.0f, false};
    std::vector<std::vector<packedcolor>> frames;
    for (int threads : {1, 4}) {
        renderer r(threads);
        std::vector<packedcolor> frame(size_t(w + 1) * (h + 1), 0u);
        ASSERT_GE(render_frame(r.fs, r.pool, r.workers.data(), scene, frame.data(), st), 0.0f);
        frames.push_back(frame);
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            ASSERT_EQ(frames[1][y * (w + 1) + x], frames[0][y * (w + 1) + x]) << "pixel " << x << "," << y;
}

}  // namespace
