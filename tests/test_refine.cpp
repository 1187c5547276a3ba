// Refinement of listed blocks (interpolate between equal neighbours, trace
// between different ones) and the half-pixel anti-aliasing pass, on hand-made
// samples in small grids.
#include <gtest/gtest.h>

#include <vector>

#include "engine/sampler/framegrid.h"
#include "engine/sampler/refine_pass.h"
#include "engine/sampler/render_frame.h"
#include "sampler_fixture.h"

namespace {

constexpr packedcolor untouched = 0xdeadbeefu;

// A frame of w x h pixels with the sampler set up (as the driver sets up a
// frame) and every block listed in `blocks`. The quadric pool is empty unless
// a test adds to it first, so every ray cast misses; the hitquads of
// hand-made samples are records past its end.
struct refine_grid : fixture::frame {
    std::vector<samplenode> made = std::vector<samplenode>(200);
    int used = 0;
    const quadric* const q0 = &scene->quadric_pool[10];
    const quadric* const q1 = &scene->quadric_pool[11];

    explicit refine_grid(void (*build)(frame_scene&) = fixture::clear_scene) { build(*scene); }
    void set_up(int w, int h, std::initializer_list<block_origin> blocks) {
        fixture::make_textures();
        setup(settings(w, h, 1.0f), untouched);
        for (block_origin b : blocks) *fs.band.refine_end++ = b;
    }
    // A shaded-looking sample at (c, r) in sample_grid.
    samplenode& put(int c, int r, int32_t ident, const quadric* q, packedcolor color = pack_channels(100, 60, 20)) {
        samplenode& s = made[used++];
        s = {};
        s.ident = ident;
        s.hitquad = const_cast<quadric*>(q);
        s.tex = &fixture::column_texture;
        s.pixel = r * fs.grid.grid_w + c;
        s.color = color;
        fs.sample_grid[s.pixel] = &s;
        return s;
    }
    // A pass as the driver runs it, on the listed blocks.
    void refine(const refine_step& step) { refine_pass(fs, fs.band, w, fs.band.list, fs.band.refine_end, step); }
    void halfpixel() {
        const int32_t positions = fs.grid.grid_w * fs.grid.grid_h;
        sampler_band& b = fs.band;
        b.pool_next = fs.sample_pool.get() + positions;  // the part of the pool primaries leave
        halfpixel_pass(fs, b, w, b.list, b.refine_end, 4, 8, b.pool_next, fs.pool_capacity - positions);
    }
    // The new position (0, 4) of block (0, 0) between (0, 0) and (0, 8), as
    // step b of the frame makes it.
    void refine_middle() { refine({0, 4, 0, 8, 1, 8, 0, 4}); }
    int32_t rays() const { return fs.band.rays; }
};

TEST(RefinePass, InterpolatesEqualNeighboursRoundingUp) {
    struct case_row {
        int32_t a, b, mean;
    } cases[] = {
        {3, 4, 4}, {-3, -4, -3}, {10, 10, 10}, {0, 1, 1}, {-1, 0, 0},
        {INT32_MAX, INT32_MAX, -1},  // the 32-bit sum wraps before the shift
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        refine_grid g;
        g.set_up(4, 8, {{0, 0}});
        samplenode& a = g.put(0, 0, 7, g.q0);
        samplenode& b = g.put(0, 8, 7, g.q0);
        a.litr = b.litg = a.litb = c.a;
        b.litr = a.litg = b.litb = c.b;
        a.texu = b.texu = a.texv = b.texv = 0;
        g.refine_middle();
        const samplenode& s = *g.grid(0, 4);
        EXPECT_EQ(s.litr, c.mean);
        EXPECT_EQ(s.litg, c.mean);
        EXPECT_EQ(s.litb, c.mean);
        EXPECT_EQ(s.ident, 7);
        EXPECT_EQ(s.hitquad, g.q0);
        EXPECT_EQ(g.rays(), 0);
    }
}

// The interpolated sample is re-textured at its own coordinates: the column
// texture shows which texel it read. Coordinates whose sum overflows 32 bits
// still select the texel between the two, since only bits 16-23 count.
TEST(RefinePass, ReadsTheTexelAtTheMeanCoordinates) {
    struct case_row {
        int32_t ua, ub;
        uint32_t column;
    } cases[] = {
        {0x00100000, 0x00300000, 0x20},
        {0x7fff0000, 0x7fff0000, 0xff},  // sum wraps to negative, still column 255
        {0x7f400000, 0x7f600000, 0x50},
        {-0x00010000, -0x00030000, 0xfe},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.column);
        refine_grid g;
        g.set_up(4, 8, {{0, 0}});
        samplenode& a = g.put(0, 0, 7, g.q0);
        samplenode& b = g.put(0, 8, 7, g.q0);
        a.texu = c.ua;
        b.texu = c.ub;
        a.texv = b.texv = 0x00050000;
        a.litr = a.litg = a.litb = b.litr = b.litg = b.litb = 1024;
        g.refine_middle();
        const packedcolor want = lit_texel(c.column, 1024, 1024, 1024, 768);
        EXPECT_EQ(g.grid(0, 4)->color, want);
        EXPECT_EQ(g.word(0, 4), want) << "interpolated colour goes straight into the frame";
    }
}

TEST(RefinePass, DecidesBetweenSkipMissInterpolateAndTrace) {
    struct case_row {
        const char* name;
        int32_t ident_a, ident_b;
        bool a_hits, preset;
        int rays;
        bool interpolated;
    } cases[] = {
        {"equal hits: interpolate", 5, 5, true, false, 0, true},
        {"both missed: miss, no ray", 0, 0, false, false, 0, false},
        {"different: trace", 5, 6, true, false, 1, false},
        {"already sampled: skip", 5, 6, true, true, 0, false},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.name);
        refine_grid g;
        g.set_up(4, 8, {{0, 0}});
        g.put(0, 0, c.ident_a, c.a_hits ? g.q0 : nullptr);
        g.put(0, 8, c.ident_b, c.a_hits ? g.q0 : nullptr);
        samplenode* preset = c.preset ? &g.put(0, 4, 9, g.q1) : nullptr;
        samplenode* const before = g.fs.band.pool_next;
        g.refine_middle();
        EXPECT_EQ(g.rays(), c.rays);
        const samplenode& s = *g.grid(0, 4);
        if (preset) {
            EXPECT_EQ(&s, preset);
            EXPECT_EQ(g.fs.band.pool_next, before) << "no sample taken";
            EXPECT_EQ(g.word(0, 4), untouched);
            continue;
        }
        EXPECT_EQ(g.fs.band.pool_next, before + 1);
        EXPECT_EQ(s.hitquad != nullptr, c.interpolated);
        if (!c.interpolated) {
            // A traced ray misses in the empty pool; both end as miss samples.
            EXPECT_EQ(s.ident, 0);
            EXPECT_EQ(s.color, 0u);
            EXPECT_EQ(s.tex, nullptr);
            if (c.rays == 0) {
                EXPECT_EQ(g.word(0, 4), 0u) << "a miss by interpolation clears its word";
            }
        }
    }
}

// One listed 4 x 8 block whose 45 positions all show the same quadric: only the
// grid's last position, which has no right neighbour, gets a half-pixel ray.
// It misses, so the word there becomes half the primary colour.
TEST(HalfpixelPass, LastGridPositionHasNoRightNeighbour) {
    refine_grid g;
    g.set_up(4, 8, {{0, 0}});
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 4; ++c) g.put(c, r, 7, g.q0, pack_channels(101, 60, 21));
    g.halfpixel();
    EXPECT_EQ(g.rays(), 1);
    EXPECT_EQ(g.word(4, 8), pack_channels(50, 30, 10));
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 4; ++c)
            if (c != 4 || r != 8) {
                EXPECT_EQ(g.word(c, r), untouched) << c << "," << r;
            }
}

// Block (0, 0) listed, block (4, 0) filled (only its corners have samples):
// the listed block's right column looks at positions without a sample and gets
// half-pixel rays, except where the right neighbour is a coarse corner on the
// same quadric; a change of quadric inside the block gets them on both sides.
TEST(HalfpixelPass, TracesBesideFilledBlocksAndObjectChanges) {
    refine_grid g;
    g.set_up(8, 8, {{0, 0}});
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 4; ++c) g.put(c, r, 7, g.q0);
    g.put(8, 0, 7, g.q0);  // the filled block's other corners
    g.put(8, 8, 7, g.q0);
    g.grid(3, 3)->hitquad = const_cast<quadric*>(g.q1);
    g.halfpixel();

    const packedcolor half = pack_channels(50, 30, 10);
    int expected_rays = 0;
    for (int r = 0; r <= 8; ++r) {
        for (int c = 0; c <= 4; ++c) {
            const bool traced = c == 4 || (r == 3 && (c == 2 || c == 3));
            expected_rays += traced;
            EXPECT_EQ(g.word(c, r), traced ? half : untouched) << c << "," << r;
        }
    }
    EXPECT_EQ(g.rays(), expected_rays);
}

// A half-pixel ray that hits is shaded first and then averaged with the primary.
TEST(HalfpixelPass, AveragesAHitWithThePrimaryColour) {
    refine_grid g;
    fixture::add_plane(*g.scene, 5.0f, fixture::flat_texture, 1024);  // every hit shades to 100
    g.set_up(4, 8, {{0, 0}});
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 4; ++c) g.put(c, r, 7, g.q0, pack_channels(51, 21, 0));
    g.halfpixel();
    EXPECT_EQ(g.rays(), 1);
    EXPECT_EQ(g.word(4, 8), color_avg(pack_channels(51, 21, 0), pack_channels(100, 100, 100)));
    EXPECT_EQ(g.word(4, 8), pack_channels(75, 60, 50));
}

}  // namespace
