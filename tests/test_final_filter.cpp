// The final filter: 7-bit saturation, and the in-place zoom glow that streams
// outward from the centre.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/sampler/final_filter.h"
#include "engine/sampler/framegrid.h"
#include "sampler_fixture.h"

namespace {

constexpr int W = 320, H = 200, GW = W + 1;
constexpr packedcolor border = 0xffffffffu;  // the grid's extra column and row

struct filter_frame {
    std::vector<packedcolor> words = std::vector<packedcolor>(GW * (H + 1), border);
    explicit filter_frame(packedcolor fill) {
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) words[r * GW + c] = fill;
    }
    packedcolor& at(int c, int r) { return words[r * GW + c]; }
    void filter(int glow) {
        frame_sampler fs;
        framegrid_setup(fs.grid, W, H, 1.0f);
        fs.frame = words.data();
        final_filter(fs, glow != 0);
    }
};

TEST(FinalFilter, GlowOffOnlySaturatesEachChannel) {
    struct case_row {
        uint32_t in, out;
    } cases[] = {{0, 0}, {100, 100}, {127, 127}, {128, 127}, {200, 127}, {255, 127},
                 {256, 0}, {300, 44}, {383, 127}, {384, 127}, {511, 127}};
    for (const case_row& blue : cases) {
        // The other channels carry other cases: each channel on its own.
        const case_row& red = cases[(&blue - cases + 3) % std::size(cases)];
        const case_row& green = cases[(&blue - cases + 7) % std::size(cases)];
        filter_frame f(pack_channels(red.in, green.in, blue.in));
        f.filter(0);
        const packedcolor want = pack_channels(red.out, green.out, blue.out);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) ASSERT_EQ(f.at(c, r), want) << "blue " << blue.in << " at " << c << "," << r;
    }
}

TEST(FinalFilter, GlowOnBlackStaysBlack) {
    filter_frame f(0);
    f.filter(1);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) ASSERT_EQ(f.at(c, r), 0u);
}

// Every channel 40: a pixel whose source is still unfiltered gains 20 (half of
// 40, or half the mean of two 40s). A pixel whose source was filtered already
// gains half of that glowed value, so the gain builds up along every line out of
// the centre, to 79 (40 + 79 / 2) wherever the chain of sources is long enough.
TEST(FinalFilter, GlowBuildsUpFromTheCentreOutward) {
    filter_frame f(pack_channels(40, 40, 40));
    f.filter(1);
    struct case_row {
        int c, r;
        uint32_t channel;
        const char* why;
    } cases[] = {
        {160, 100, 60, "centre: its own source, unfiltered"},
        {0, 0, 79, "corner: source already filtered"},
        {319, 199, 79, "far corner"},
        {160, 0, 79, "top edge"},
        {240, 100, 79, "centre row, right: source to its left, already written"},
        {0, 100, 60, "centre row, left: source to its right, still unfiltered"},
        {159, 100, 60, "centre row, just left of centre"},
    };
    for (const case_row& c : cases) EXPECT_EQ(f.at(c.c, c.r), pack_channels(c.channel, c.channel, c.channel)) << c.why;
}

TEST(FinalFilter, LeavesTheExtraColumnAndRowAloneAndEndsInSevenBits) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<uint32_t> channel(0, 511);
    for (int glow : {0, 1}) {
        filter_frame f(0);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) f.at(c, r) = pack_channels(channel(rng), channel(rng), channel(rng));
        f.filter(glow);
        for (int r = 0; r <= H; ++r) {
            for (int c = 0; c <= W; ++c) {
                if (c == W || r == H)
                    ASSERT_EQ(f.at(c, r), border) << "glow " << glow << " at " << c << "," << r;
                else
                    ASSERT_EQ(f.at(c, r) & ~color_mask7, 0u) << "glow " << glow << " at " << c << "," << r;
            }
        }
    }
}

}  // namespace
