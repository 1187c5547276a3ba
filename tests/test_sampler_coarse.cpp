// The coarse pass: corner tracing, the brightness measure and the sorting of
// blocks into filled and listed ones.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/raytrace/batch_shading.h"
#include "engine/sampler/coarse_pass.h"
#include "engine/sampler/framegrid.h"
#include "engine/sampler/render_frame.h"
#include "sampler_fixture.h"

namespace {

constexpr int W = 320, H = 200, GW = W + 1;

// The coarse pass of a frame of the fixture scene `build`, its steps as the
// driver runs them on one thread.
struct coarse_run : fixture::frame {
    float brightness = -1.0f;
    explicit coarse_run(const std::function<void(frame_scene&)>& build) {
        build(*scene);
        setup(settings(W, H));
        coarse_trace(fs, fs.band, w, 4, 8);
        shade_samples(w.ts, w.heads);
        brightness = coarse_brightness(fs, 4, 8);
        coarse_rows_fill(fs, fs.band, nullptr);
        coarse_classify(fs, fs.band, 4, 8);
    }
    const samplenode& at(int c, int r) const { return *grid(c, r); }
    bool listed(int x, int y) const {
        for (const block_origin* o = fs.band.list; o != fs.band.refine_end; ++o)
            if (o->x == x && o->y == y) return true;
        return false;
    }
    int64_t list_length() const { return fs.band.refine_end - fs.band.list; }
};

// The fill test's plane: a column texture at about 6.5 texels per pixel.
void column_plane(frame_scene& f) {
    fixture::clear_scene(f);
    fixture::add_plane(f, 20.0f, fixture::column_texture, 1024, 65536.0f * 80);
}

TEST(CoarsePass, BrightnessIsFourthRootOfMeanFourthPower) {
    struct case_row {
        const char* name;
        int32_t ambient;  // of a plane filling the view; 0: nothing in view
        float expected;
    } cases[] = {
        {"nothing hit", 0, 0.0f},
        {"all channels 400", 400, 526.4f},  // 400 * 3^0.25
        {"all channels 1024", 1024, 1347.6f},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.name);
        coarse_run run([&](frame_scene& f) {
            fixture::clear_scene(f);
            if (c.ambient) fixture::add_plane(f, 20.0f, fixture::flat_texture, c.ambient);
        });
        EXPECT_NEAR(run.brightness, c.expected, 0.1f);
    }
}

TEST(CoarsePass, TracesEveryCornerOfTheGridOnce) {
    coarse_run run(fixture::scene_spheres);
    EXPECT_EQ(run.fs.band.pool_next - run.fs.sample_pool.get(), 81 * 26);
    for (int r = 0; r <= H; ++r) {
        for (int c = 0; c <= W; ++c) {
            const bool corner = c % 4 == 0 && r % 8 == 0;
            ASSERT_EQ(run.grid(c, r) != nullptr, corner) << c << "," << r;
        }
    }
}

TEST(CoarsePass, BlocksWithoutAHitAreAllListedInRowMajorOrder) {
    coarse_run run(fixture::clear_scene);
    ASSERT_EQ(run.list_length(), 80 * 25);
    int i = 0;
    for (int y = 0; y < H; y += 8)
        for (int x = 0; x < W; x += 4, ++i)
            ASSERT_TRUE(run.fs.refine_list[i].x == x && run.fs.refine_list[i].y == y) << i;
}

// Uniform means equal ident at all four corners: on a mirror the ident names the
// reflected surfaces too, so a block whose corners all lie on the mirror but
// see different things in it must be listed, and the rest of the mirror filled.
TEST(CoarsePass, ListsExactlyTheBlocksWhoseCornersDiffer) {
    coarse_run run(fixture::scene_mirror);
    const quadric* mirror = &run.scene->quadric_pool[0];
    int i = 0, mirror_only_listed = 0, filled = 0;
    for (int y = 0; y < H; y += 8) {
        for (int x = 0; x < W; x += 4) {
            const samplenode *tl = &run.at(x, y), *tr = &run.at(x + 4, y), *bl = &run.at(x, y + 8),
                             *br = &run.at(x + 4, y + 8);
            const bool uniform = tl->hitquad && tl->ident == tr->ident && tl->ident == bl->ident &&
                                 tl->ident == br->ident;
            if (uniform) {
                ++filled;
                continue;
            }
            ASSERT_LT(i, run.list_length());
            ASSERT_TRUE(run.fs.refine_list[i].x == x && run.fs.refine_list[i].y == y) << "block " << x << "," << y;
            ++i;
            mirror_only_listed += tl->hitquad == mirror && tr->hitquad == mirror && bl->hitquad == mirror &&
                                  br->hitquad == mirror;
        }
    }
    EXPECT_EQ(i, run.list_length());
    EXPECT_GT(mirror_only_listed, 0) << "a reflection edge inside the mirror lists its blocks";
    EXPECT_GT(filled, 1000);
}

// The fill re-textures every pixel from two taps, at the pixel and half a pixel
// to its right; on a texture that changes across that half pixel the fill's
// value at the top-left corner differs from the traced colour, and the fill wins.
TEST(CoarsePass, FillOverwritesTheTracedTopLeftCorner) {
    coarse_run run(column_plane);
    const int x = 160, y = 96;
    ASSERT_FALSE(run.listed(x, y));
    const samplenode& tl = run.at(x, y);
    const samplenode& tr = run.at(x + 4, y);
    const uint32_t u0 = static_cast<uint32_t>(tl.texu) << 6;
    const uint32_t u1 = u0 + ((static_cast<uint32_t>(tr.texu) - static_cast<uint32_t>(tl.texu)) << 3);
    const uint32_t t1 = (u0 >> 22) & 255, t2 = (u1 >> 22) & 255;
    ASSERT_NE(t1, t2);
    const uint32_t ch = (((t1 + t2) * (1024u << 6)) + 0x18000u) >> 17 & 511u;
    EXPECT_EQ(run.word(x, y), pack_channels(ch, ch, ch));
    EXPECT_NE(run.word(x, y), tl.color);
}

}  // namespace
