// The render driver as a whole: storage, ray layout, the pass sequence on small
// camera-space scenes, and the adaptive result against one ray per pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/sampler/frame_renderer.h"
#include "engine/sampler/framegrid.h"
#include "engine/sampler/render_frame.h"
#include "sampler_fixture.h"

namespace {

constexpr int W = 320, H = 200, GW = W + 1, GH = H + 1;

int max_channel_diff(packedcolor a, packedcolor b) {
    int d = 0;
    for (auto ch : {blue_of, red_of, green_of}) d = std::max(d, std::abs(int(ch(a)) - int(ch(b))));
    return d;
}

TEST(SampleStorage, AllocatedOnFirstFrameAndOnSizeChangeOnly) {
    fixture::frame f;
    fixture::clear_scene(*f.scene);
    const int before = f.fs.allocations;

    f.render(f.settings(W, H, 1.0f));
    EXPECT_EQ(f.fs.pool_capacity, 129042);
    EXPECT_LE(f.fs.allocations, before + 1) << "at most the first frame of this size allocates";
    const int settled = f.fs.allocations;

    f.render(f.settings(W, H, 1.0f));
    EXPECT_EQ(f.fs.allocations, settled) << "a frame of the same size must not reallocate";

    f.render(f.settings(160, 96, 1.0f));
    EXPECT_EQ(f.fs.pool_capacity, 2 * 161 * 97);
    EXPECT_EQ(f.fs.allocations, settled + 1);

    f.render(f.settings(W, H, 1.0f));
    EXPECT_EQ(f.fs.pool_capacity, 129042);
    EXPECT_EQ(f.fs.allocations, settled + 2);
}

// The passes address block corners 4 columns and 8 rows apart; a size the blocks
// do not tile would send them past the grid, so it renders nothing.
TEST(RenderFrame, SizeTheBlocksDoNotTileRendersNothing) {
    fixture::frame f;
    fixture::scene_spheres(*f.scene);
    frame_renderer threads(4, 0);
    const struct {
        int w, h;
    } sizes[] = {{322, 200}, {320, 204}, {0, 200}, {-4, 8}, {4, 0}};
    for (auto sz : sizes) {
        std::vector<packedcolor> frame(400 * 300, 0x12345678u);
        EXPECT_LT(render_frame(f.fs, f.w, f.trace(), frame.data(), f.settings(sz.w, sz.h)), 0.0f);
        EXPECT_LT(threads.render(*f.scene, frame.data(), f.settings(sz.w, sz.h)), 0.0f) << "split into bands";
        for (packedcolor c : frame) ASSERT_EQ(c, 0x12345678u) << sz.w << " x " << sz.h;
    }
}

TEST(FrameGrid, RayLayoutFollowsFieldOfView) {
    struct case_row {
        float fov, dx, x0, dy, y0;
    } cases[] = {
        {1.0f, 0.0046875f, -0.7523438f, -0.0045f, 0.45225f},
        {0.9f, 0.00421875f, -0.6771094f, -0.00405f, 0.4070250f},
    };
    framegrid g;
    for (const case_row& c : cases) {
        framegrid_setup(g, W, H, c.fov);
        SCOPED_TRACE(c.fov);
        EXPECT_EQ(g.grid_w, GW);
        EXPECT_EQ(g.grid_h, GH);
        EXPECT_FLOAT_EQ(g.dx, c.dx);
        EXPECT_FLOAT_EQ(g.x0, c.x0);
        EXPECT_FLOAT_EQ(g.dy, c.dy);
        EXPECT_FLOAT_EQ(g.y0, c.y0);
        // The view axis falls between pixels 160 and 161, rows 100 and 101.
        EXPECT_NEAR(160.5 * g.dx + g.x0, 0.0, 1e-7);
        EXPECT_NEAR(100.5 * g.dy + g.y0, 0.0, 1e-7);
    }
    framegrid_setup(g, W, H, 0.9f);
    EXPECT_NEAR(320.0 * g.dx + g.x0, 0.6729, 1e-4);
    EXPECT_NEAR(200.0 * g.dy + g.y0, -0.4030, 1e-4);
}

// Every size renders the same field vertically; the horizontal step is that of
// the same height at 16:10, so a wider picture shows more at the sides and
// 320 x 200 keeps its steps.
TEST(FrameGrid, OtherSizesKeepTheVerticalFieldAndWidenTheView) {
    struct case_row {
        int32_t width, height;
        float dx;  // fov 1: 1.5 / (8 * height / 5)
    } cases[] = {
        {320, 200, static_cast<float>(1.5 / 320.0)},
        {1920, 1200, static_cast<float>(1.5 / 1920.0)},
        {1920, 1080, static_cast<float>(1.5 / 1728.0)},
        {640, 200, static_cast<float>(1.5 / 320.0)},
        {4, 8, static_cast<float>(1.5 / 12.8)},
    };
    for (const case_row& c : cases) {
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
    fixture::frame f;
    fixture::clear_scene(*f.scene);
    f.render(f.settings(W, H));
    EXPECT_EQ(f.fs.rays, 81 * 26 + 1);
    EXPECT_EQ(f.fs.band.pool_next - f.fs.sample_pool.get(), GW * GH) << "one primary sample per position";
    for (int p = 0; p < GW * GH; ++p) {
        ASSERT_NE(f.fs.sample_grid[p], nullptr) << p;
        ASSERT_EQ(f.fs.sample_grid[p]->pixel, p);
        ASSERT_EQ(f.fs.sample_grid[p]->hitquad, nullptr);
    }
    for (packedcolor c : f.words) ASSERT_EQ(c, 0u);
}

struct scene_case {
    const char* name;
    void (*build)(frame_scene&);
    bool edges;  // objects in front of others: some blocks need half-pixel rays
};
const scene_case scenes[] = {
    {"plane", fixture::scene_plane, false},
    {"spheres", fixture::scene_spheres, true},
    {"mirror", fixture::scene_mirror, true},
};

// A position shared by two listed blocks, or made by one pass and met again by
// a later one, keeps its one primary sample: every sample of the pool's first
// part is its position's primary, and the traced primaries and the half-pixel
// samples (from the pool's second part) add up to the frame's rays.
TEST(RenderFrame, EveryPositionHasOnePrimarySample) {
    for (const scene_case& sc : scenes) {
        SCOPED_TRACE(sc.name);
        fixture::frame f;
        sc.build(*f.scene);
        f.render(f.settings(W, H));
        const samplenode* const pool = f.fs.sample_pool.get();
        ASSERT_LE(f.fs.band.pool_next - pool, GW * GH);
        int primaries = 0;
        for (const samplenode* s = pool; s != f.fs.band.pool_next; ++s) {
            ASSERT_EQ(f.fs.sample_grid[s->pixel], s) << "second primary sample at " << s->pixel;
            ++primaries;
        }
        int halfpixel = 0;
        for (int p = 0; p < GW * GH; ++p) halfpixel += f.fs.halfpixel_grid[p] != nullptr;
        EXPECT_EQ(halfpixel > 0, sc.edges) << "half-pixel samples exactly where objects have edges";
        EXPECT_LT(primaries, GW * GH) << "some blocks are filled";
    }
}

TEST(RenderFrame, EveryPixelEndsInSevenBitChannels) {
    for (const scene_case& sc : scenes) {
        for (int glow : {0, 1}) {
            SCOPED_TRACE(std::string(sc.name) + (glow ? " glow" : ""));
            fixture::frame f;
            sc.build(*f.scene);
            f.render(f.settings(W, H, 0.9f, glow != 0));
            int lit = 0;
            for (int r = 0; r < H; ++r) {
                for (int c = 0; c < W; ++c) {
                    const packedcolor v = f.word(c, r);
                    ASSERT_EQ(v & ~color_mask7, 0u) << "pixel " << c << "," << r;
                    lit += v != 0;
                }
            }
            EXPECT_GT(lit, W * H / 2) << "the scene covers most of the picture";
        }
    }
}

// A flat texture under one light: the fill interpolates light bilinearly where
// the brute force shades every pixel, so the two agree to a unit.
TEST(RenderFrame, MatchesOneRayPerPixelOnFlatPlane) {
    fixture::frame adaptive, brute;
    fixture::clear_scene(*adaptive.scene);
    quadric& plane = fixture::add_plane(*adaptive.scene, 20.0f, fixture::flat_texture, 300);
    plane.light_mask = 1;
    fixture::set_light(*adaptive.scene, 0, {2, 1, 5}, 6000, 5000, 4000);
    adaptive.render(adaptive.settings(W, H));
    const int64_t adaptive_rays = adaptive.fs.rays;
    brute.scene.swap(adaptive.scene);
    fixture::brute_force_render(brute, brute.settings(W, H));
    int worst = 0;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) worst = std::max(worst, max_channel_diff(adaptive.word(c, r), brute.word(c, r)));
    EXPECT_LE(worst, 1);
    EXPECT_LT(adaptive_rays, 3000) << "a uniform picture needs little more than the corner rays";
}

// Flat-textured spheres before a plane: the two differ only along the
// silhouettes, where the adaptive sampler averages half-pixel rays and the brute
// force does not, and by the bilinear light of filled blocks on the spheres.
TEST(RenderFrame, CloseToOneRayPerPixelOnSpheres) {
    fixture::frame adaptive, brute;
    frame_scene& scene = *adaptive.scene;
    fixture::scene_spheres(scene);
    for (quadric* q = scene.quadric_pool; q != scene.quadric_pool_end; ++q) q->texture = &fixture::flat_texture;
    adaptive.render(adaptive.settings(W, H));
    brute.scene.swap(adaptive.scene);
    fixture::brute_force_render(brute, brute.settings(W, H));
    int far_off = 0;
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            far_off += max_channel_diff(adaptive.word(c, r), brute.word(c, r)) > 2;
        }
    }
    EXPECT_LT(far_off, W * H / 50) << "silhouettes cover about 1% of the picture";
}

// An 8 x 8 frame where every column shows its own strip of plane: all blocks
// are listed, every position asks for a half-pixel ray (90 visits), and the
// half-pixel samples outgrow the part of the pool that primaries leave (81).
// That part fills up exactly and is never passed; positions past the limit
// keep their primary colour (the half-pixel rays all miss, halving the
// others), and the shared corner (4, 8), whose later visit finds no room,
// keeps the sample of its earlier visit.
TEST(RenderFrame, HalfPixelSamplesStopAtFullPool) {
    fixture::frame f;
    fixture::clear_scene(*f.scene);
    framegrid g;
    framegrid_setup(g, 8, 8, 1.0f);
    const float dx = g.dx, x0 = g.x0;
    for (int c = 0; c <= 8; ++c) {
        quadric& strip = fixture::add_plane(*f.scene, 5.0f, fixture::flat_texture, 1024);
        const float xc = 5.0f * (c * dx + x0);
        fixture::clip(*f.scene, strip, {-1, 0, 0}, xc - 1.25f * dx);  // x >= xc - dx/4 (at z = 5)
        fixture::clip(*f.scene, strip, {1, 0, 0}, -(xc + 1.25f * dx)); // x <= xc + dx/4
    }
    f.render(f.settings(8, 8, 1.0f));

    // The pool's last entry holds the last half-pixel sample taken: the
    // picture's (4, 7), the second block's first of row 7, half a pixel right
    // of its primary.
    const samplenode& last = f.fs.sample_pool[f.fs.pool_capacity - 1];
    EXPECT_EQ(last.pixel, 7 * 9 + 4);
    EXPECT_EQ(last.dirx, static_cast<float>(4.5 * dx + x0)) << "the room used up exactly";
    const packedcolor full = pack_channels(100, 100, 100), half = pack_channels(50, 50, 50);
    // Visits run block by block, row by row: the second block's room ends after
    // its (4, 7), so (5..7, 7) of the picture go without.
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const bool without = r == 7 && c >= 5;
            EXPECT_EQ(f.word(c, r), without ? full : half) << "pixel " << c << "," << r;
        }
    }
    EXPECT_EQ(f.word(4, 8), half) << "shared corner keeps its earlier half-pixel sample";
    EXPECT_EQ(f.word(8, 8), full) << "last position: no room, primary colour kept";
}

}  // namespace
