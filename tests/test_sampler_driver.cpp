// The render driver as a whole: storage, ray layout, the pass sequence on small
// camera-space scenes, and the adaptive result against one ray per pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/sampler/framegrid.h"
#include "engine/sampler/render_frame.h"
#include "engine/sampler/trace_sample.h"
#include "sampler_fixture.h"

namespace {

constexpr int W = 320, H = 200, GW = W + 1, GH = H + 1;

std::vector<packedcolor> cleared_frame(int w = W, int h = H) {
    return std::vector<packedcolor>(static_cast<size_t>(w + 1) * (h + 1), 0u);
}

int max_channel_diff(packedcolor a, packedcolor b) {
    int d = 0;
    for (auto ch : {blue_of, red_of, green_of}) d = std::max(d, std::abs(int(ch(a)) - int(ch(b))));
    return d;
}

TEST(SampleStorage, AllocatedOnFirstFrameAndOnSizeChangeOnly) {
    fixture::clear_scene();
    auto big = cleared_frame();
    auto small = cleared_frame(160, 96);
    const int before = storage_allocations;

    render_frame(big.data(), W, H, 2, 1.0f);
    EXPECT_EQ(pool_capacity, 129042);
    EXPECT_LE(storage_allocations, before + 1) << "at most the first frame of this size allocates";
    const int settled = storage_allocations;

    render_frame(big.data(), W, H, 2, 1.0f);
    EXPECT_EQ(storage_allocations, settled) << "a frame of the same size must not reallocate";

    render_frame(small.data(), 160, 96, 2, 1.0f);
    EXPECT_EQ(pool_capacity, 2 * 161 * 97);
    EXPECT_EQ(storage_allocations, settled + 1);

    render_frame(big.data(), W, H, 2, 1.0f);
    EXPECT_EQ(pool_capacity, 129042);
    EXPECT_EQ(storage_allocations, settled + 2);
}

// The passes address block corners 4 columns and 8 rows apart; a size the blocks
// do not tile would send them past the grid, so it renders nothing.
TEST(RenderFrame, SizeTheBlocksDoNotTileRendersNothing) {
    fixture::scene_spheres();
    const struct {
        int w, h;
    } sizes[] = {{322, 200}, {320, 204}, {0, 200}, {-4, 8}, {4, 0}};
    for (auto sz : sizes) {
        std::vector<packedcolor> frame(400 * 300, 0x12345678u);
        render_frame(frame.data(), sz.w, sz.h, 2, 0.9f);
        for (packedcolor c : frame) ASSERT_EQ(c, 0x12345678u) << sz.w << " x " << sz.h;
    }
}

TEST(FrameGrid, RayLayoutFollowsFieldOfView) {
    struct Case {
        float fov, dx, x0, dy, y0;
    } cases[] = {
        {1.0f, 0.0046875f, -0.7523438f, -0.0045f, 0.45225f},
        {0.9f, 0.00421875f, -0.6771094f, -0.00405f, 0.4070250f},
    };
    for (const Case& c : cases) {
        framegrid_setup(W, H, c.fov);
        SCOPED_TRACE(c.fov);
        EXPECT_EQ(frame_grid.grid_w, GW);
        EXPECT_EQ(frame_grid.grid_h, GH);
        EXPECT_FLOAT_EQ(frame_grid.dx, c.dx);
        EXPECT_FLOAT_EQ(frame_grid.x0, c.x0);
        EXPECT_FLOAT_EQ(frame_grid.dy, c.dy);
        EXPECT_FLOAT_EQ(frame_grid.y0, c.y0);
        // The view axis falls between pixels 160 and 161, rows 100 and 101.
        EXPECT_NEAR(160.5 * frame_grid.dx + frame_grid.x0, 0.0, 1e-7);
        EXPECT_NEAR(100.5 * frame_grid.dy + frame_grid.y0, 0.0, 1e-7);
    }
    framegrid_setup(W, H, 0.9f);
    EXPECT_NEAR(320.0 * frame_grid.dx + frame_grid.x0, 0.6729, 1e-4);
    EXPECT_NEAR(200.0 * frame_grid.dy + frame_grid.y0, -0.4030, 1e-4);
}

// Every size renders the same field vertically; the horizontal step is that of
// the same height at 16:10, so a wider picture shows more at the sides and
// 320 x 200 keeps its steps.
TEST(FrameGrid, OtherSizesKeepTheVerticalFieldAndWidenTheView) {
    struct Case {
        int32_t width, height;
        float dx;  // fov 1: 1.5 / (8 * height / 5)
    } cases[] = {
        {320, 200, static_cast<float>(1.5 / 320.0)},
        {1920, 1200, static_cast<float>(1.5 / 1920.0)},
        {1920, 1080, static_cast<float>(1.5 / 1728.0)},
        {640, 200, static_cast<float>(1.5 / 320.0)},
        {4, 8, static_cast<float>(1.5 / 12.8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        framegrid g;
        framegrid_setup(g, c.width, c.height, 1.0f);
        EXPECT_EQ(g.dx, c.dx);
        EXPECT_EQ(g.x0, static_cast<float>(-static_cast<double>(c.width + 1) * g.dx * 0.5));
        EXPECT_EQ(g.dy, static_cast<float>(-0.9 / c.height)) << "the vertical step as at 320 x 200";
        // The view axis stays at the picture's centre.
        EXPECT_NEAR((c.width / 2.0 + 0.5) * g.dx + g.x0, 0.0, 1e-6);
        EXPECT_NEAR((c.height / 2.0 + 0.5) * g.dy + g.y0, 0.0, 1e-6);
    }
}

TEST(SampleStorage, PoolFollowsTheFrameSize) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{4, 8}, std::pair{644, 408}}) {
        frame_sampler fs;
        framegrid_setup(fs.grid, w, h, 1.0f);
        ASSERT_TRUE(sample_storage_fit(fs));
        EXPECT_EQ(fs.pool_capacity, 2 * (w + 1) * (h + 1)) << w << " x " << h;
    }
}

// With nothing to hit, every block is listed and every position between two
// misses becomes a miss by interpolation: the only rays are the coarse corners
// and the half-pixel ray of the grid's last position, whose right neighbour
// does not exist.
TEST(RenderFrame, EmptySceneCastsOnlyCornerRays) {
    fixture::clear_scene();
    auto frame = cleared_frame();
    render_frame(frame.data(), W, H, 2, 0.9f);
    EXPECT_EQ(rays_traced, 81 * 26 + 1);
    EXPECT_EQ(pool_next - sample_pool.get(), GW * GH + 1) << "one primary sample per position, plus one";
    for (int p = 0; p < GW * GH; ++p) {
        ASSERT_NE(sample_grid[p], nullptr) << p;
        ASSERT_EQ(sample_grid[p]->pixel, p);
        ASSERT_EQ(sample_grid[p]->hitquad, nullptr);
    }
    for (packedcolor c : frame) ASSERT_EQ(c, 0u);
}

struct SceneCase {
    const char* name;
    void (*build)();
    bool edges;  // objects in front of others: some blocks need half-pixel rays
};
const SceneCase scenes[] = {
    {"plane", fixture::scene_plane, false},
    {"spheres", fixture::scene_spheres, true},
    {"mirror", fixture::scene_mirror, true},
};

// A position shared by two listed blocks, or made by one pass and met again by
// a later one, keeps its one primary sample: every other sample of the pool is
// a half-pixel sample, half a pixel to the right of its position's primary.
TEST(RenderFrame, EveryPositionHasOnePrimarySample) {
    for (const SceneCase& sc : scenes) {
        SCOPED_TRACE(sc.name);
        sc.build();
        auto frame = cleared_frame();
        render_frame(frame.data(), W, H, 2, 0.9f);
        ASSERT_LE(pool_next - sample_pool.get(), pool_capacity);
        int primaries = 0, others = 0;
        for (const samplenode* s = sample_pool.get(); s != pool_next; ++s) {
            const samplenode* primary = sample_grid[s->pixel];
            ASSERT_NE(primary, nullptr) << "sample at " << s->pixel << " whose position has no primary";
            if (primary == s) {
                ++primaries;
            } else {
                ++others;
                ASSERT_NE(s->dirx, primary->dirx) << "second primary sample at " << s->pixel;
            }
        }
        EXPECT_EQ(others > 0, sc.edges) << "half-pixel samples exactly where objects have edges";
        EXPECT_LT(primaries, GW * GH) << "some blocks are filled";
    }
}

TEST(RenderFrame, EveryPixelEndsInSevenBitChannels) {
    for (const SceneCase& sc : scenes) {
        for (int glow : {0, 1}) {
            SCOPED_TRACE(std::string(sc.name) + (glow ? " glow" : ""));
            sc.build();
            glow_mode = glow;
            auto frame = cleared_frame();
            render_frame(frame.data(), W, H, 2, 0.9f);
            int lit = 0;
            for (int r = 0; r < H; ++r) {
                for (int c = 0; c < W; ++c) {
                    const packedcolor v = frame[r * GW + c];
                    ASSERT_EQ(v & ~color_mask7, 0u) << "pixel " << c << "," << r;
                    lit += v != 0;
                }
            }
            EXPECT_GT(lit, W * H / 2) << "the scene covers most of the picture";
        }
    }
    glow_mode = 0;
}

// A flat texture under one light: the fill interpolates light bilinearly where
// the brute force shades every pixel, so the two agree to a unit.
TEST(RenderFrame, MatchesOneRayPerPixelOnFlatPlane) {
    fixture::clear_scene();
    quadric& plane = fixture::add_plane(20.0f, fixture::flat_texture, 300);
    plane.light_mask = 1;
    fixture::set_light(0, {2, 1, 5}, 6000, 5000, 4000);
    auto adaptive = cleared_frame(), brute = cleared_frame();
    render_frame(adaptive.data(), W, H, 2, 0.9f);
    const int adaptive_rays = rays_traced;
    fixture::brute_force_render(brute.data(), W, H, 2, 0.9f);
    int worst = 0;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) worst = std::max(worst, max_channel_diff(adaptive[r * GW + c], brute[r * GW + c]));
    EXPECT_LE(worst, 1);
    EXPECT_LT(adaptive_rays, 3000) << "a uniform picture needs little more than the corner rays";
}

// Flat-textured spheres before a plane: the two differ only along the
// silhouettes, where the adaptive sampler averages half-pixel rays and the brute
// force does not, and by the bilinear light of filled blocks on the spheres.
TEST(RenderFrame, CloseToOneRayPerPixelOnSpheres) {
    fixture::scene_spheres();
    for (quadric* q = quadric_pool; q != quadric_pool_end; ++q) q->texture = &fixture::flat_texture;
    auto adaptive = cleared_frame(), brute = cleared_frame();
    render_frame(adaptive.data(), W, H, 2, 0.9f);
    fixture::brute_force_render(brute.data(), W, H, 2, 0.9f);
    int far_off = 0;
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            far_off += max_channel_diff(adaptive[r * GW + c], brute[r * GW + c]) > 2;
        }
    }
    EXPECT_LT(far_off, W * H / 50) << "silhouettes cover about 1% of the picture";
}

// An 8 x 8 frame where every column shows its own strip of plane: all blocks
// are listed, every position asks for a half-pixel ray (90 visits), and the
// half-pixel samples outgrow the half of the pool that primaries leave (81).
// The pool fills up exactly and is never passed; positions past the limit keep
// their primary colour (the half-pixel rays all miss, halving the others), and the shared corner (4, 8), whose later visit finds
// no room, keeps the sample of its earlier visit.
TEST(RenderFrame, HalfPixelSamplesStopAtFullPool) {
    fixture::clear_scene();
    framegrid_setup(8, 8, 1.0f);
    const float dx = frame_grid.dx, x0 = frame_grid.x0;
    for (int c = 0; c <= 8; ++c) {
        quadric& strip = fixture::add_plane(5.0f, fixture::flat_texture, 1024);
        const float xc = 5.0f * (c * dx + x0);
        fixture::clip(strip, {-1, 0, 0}, xc - 1.25f * dx);  // x >= xc - dx/4 (at z = 5)
        fixture::clip(strip, {1, 0, 0}, -(xc + 1.25f * dx)); // x <= xc + dx/4
    }
    auto frame = cleared_frame(8, 8);
    render_frame(frame.data(), 8, 8, 2, 1.0f);

    EXPECT_EQ(pool_next - sample_pool.get(), pool_capacity);
    const packedcolor full = pack_channels(100, 100, 100), half = pack_channels(50, 50, 50);
    // Visits run block by block, row by row: the second block's room ends after
    // its (4, 7), so (5..7, 7) of the picture go without.
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const bool without = r == 7 && c >= 5;
            EXPECT_EQ(frame[r * 9 + c], without ? full : half) << "pixel " << c << "," << r;
        }
    }
    EXPECT_EQ(frame[8 * 9 + 4], half) << "shared corner keeps its earlier half-pixel sample";
    EXPECT_EQ(frame[8 * 9 + 8], full) << "last position: no room, primary colour kept";
}

}  // namespace
