// The fill of a uniform block: bilinear texture coordinates and light from the
// four corners, two texel taps per pixel, fixed point with 32-bit wrap-around.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/sampler/block_fill.h"
#include "engine/sampler/framegrid.h"
#include "engine/support/cpu_features.h"
#include "sampler_fixture.h"

namespace {

constexpr packedcolor untouched = 0xdeadbeefu;

struct corner_sample {
    int32_t texu, texv, litr, litg, litb;
};

// One 4 x 8 frame (a 5 x 9 grid) whose four corners carry the given values.
struct fill_block {
    std::vector<packedcolor> frame = std::vector<packedcolor>(5 * 9, untouched);
    samplenode corner[4] = {};  // TL, TR, BL, BR
    quadric q{};

    fill_block(const corner_sample (&c)[4], const texture& tex, bool wide = true) {
        fixture::make_textures();
        frame_sampler fs;
        framegrid_setup(fs.grid, 4, 8, 1.0f);
        sample_storage_fit(fs);
        fs.frame = frame.data();
        fs.wide = wide;
        const int at[4] = {0, 4, 40, 44};
        for (int i = 0; i < 4; ++i) {
            samplenode& s = corner[i];
            s = {};
            s.ident = 1;
            s.hitquad = &q;
            s.tex = &tex;
            s.texu = c[i].texu;
            s.texv = c[i].texv;
            s.litr = c[i].litr;
            s.litg = c[i].litg;
            s.litb = c[i].litb;
            fs.sample_grid[at[i]] = &s;
        }
        block_fill(fs, 0, 0);
    }
    packedcolor at(int p, int k) const { return frame[k * 5 + p]; }
};

TEST(BlockFill, EqualCornersGiveTheTracedColourOfTheirTexel) {
    struct case_row {
        uint8_t texel;
        int32_t light;
        uint32_t channel;
    } cases[] = {
        {100, 1024, 100},
        {255, 512, 128},  // above 127: the final filter clamps it
        {1, 256, 1},      // (1 * 256 + 768) >> 10
        {255, 256, 64},
        {0, 1024, 0},
        {100, -1000, 415},  // negative light wraps like lit_texel
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(testing::Message() << "texel " << int(c.texel) << " light " << c.light);
        texture flat;
        std::fill(std::begin(flat.texel), std::end(flat.texel), c.texel);
        const corner_sample same = {0x123456, 0x654321, c.light, c.light, c.light};
        fill_block b({same, same, same, same}, flat);
        for (int k = 0; k < 8; ++k)
            for (int p = 0; p < 4; ++p) ASSERT_EQ(b.at(p, k), pack_channels(c.channel, c.channel, c.channel));
    }
}

TEST(BlockFill, ChannelsTakeTheirOwnLight) {
    const corner_sample same = {0, 0, 1024, 512, 256};  // red, green, blue
    texture full;
    std::fill(std::begin(full.texel), std::end(full.texel), uint8_t{255});
    fill_block b({same, same, same, same}, full);
    EXPECT_EQ(b.at(2, 3), pack_channels(255, 128, 64));
}

TEST(BlockFill, WritesOnlyTheBlocksOwnPixels) {
    const corner_sample same = {0, 0, 1024, 1024, 1024};
    fill_block b({same, same, same, same}, fixture::flat_texture);
    for (int k = 0; k <= 8; ++k) {
        for (int p = 0; p <= 4; ++p) {
            const bool own = p < 4 && k < 8;
            EXPECT_EQ(b.at(p, k) != untouched, own) << p << "," << k;
        }
    }
}

// The incremental steps must reproduce, at every pixel, the bilinear blend of
// the corners evaluated directly: u at half-pixel step h of row k is
// 64 * bilinear(h / 8, k / 8), the light at pixel p is 64 * bilinear(p / 4, k / 8).
TEST(BlockFill, MatchesDirectBilinearEvaluation) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> coord(-(1 << 24), 1 << 24), light(-200, 3000);
    // 64 times the blend at (a / an, k / 8), exact in 64 bits.
    auto bilinear64 = [](int32_t tl, int32_t tr, int32_t bl, int32_t br, int64_t a, int64_t an, int64_t k) {
        const int64_t m = 64 / an;
        return 64 * int64_t(tl) + m * a * (int64_t(tr) - tl) + 8 * k * (int64_t(bl) - tl) +
               m / 8 * a * k * (int64_t(br) - bl - tr + tl);
    };
    for (int trial = 0; trial < 50; ++trial) {
        corner_sample c[4];
        for (corner_sample& x : c) x = {coord(rng), coord(rng), light(rng), light(rng), light(rng)};
        fill_block b(c, fixture::checker_texture);
        for (int k = 0; k < 8; ++k) {
            for (int p = 0; p < 4; ++p) {
                uint32_t s = 0;
                for (int h : {2 * p, 2 * p + 1}) {
                    const auto u = static_cast<uint32_t>(bilinear64(c[0].texu, c[1].texu, c[2].texu, c[3].texu, h, 8, k));
                    const auto v = static_cast<uint32_t>(bilinear64(c[0].texv, c[1].texv, c[2].texv, c[3].texv, h, 8, k));
                    s += fixture::checker_texture.texel[((v >> 22) & 255) * 256 + ((u >> 22) & 255)];
                }
                auto ch = [&](int32_t corner_sample::*f) {
                    const auto l = static_cast<uint32_t>(bilinear64(c[0].*f, c[1].*f, c[2].*f, c[3].*f, p, 4, k));
                    return ((s * l + 0x18000u) >> 17) & 511u;
                };
                ASSERT_EQ(b.at(p, k),
                          pack_channels(ch(&corner_sample::litr), ch(&corner_sample::litg), ch(&corner_sample::litb)))
                    << "trial " << trial << " pixel " << p << "," << k;
            }
        }
    }
}

// Only bits 16-23 of a coordinate pick the texel, so coordinates whose shifted
// working values wrap past 32 bits still land on the right column; and a
// product s * light beyond 31 bits still gives bits 17-25 of the wrapped word.
TEST(BlockFill, WrapsLikeThirtyTwoBitWords) {
    const corner_sample far = {0x12345678, 0x7f000000, 1024, 1024, 1024};  // column 0x34, row 0
    fill_block wrapped({far, far, far, far}, fixture::column_texture);
    EXPECT_EQ(wrapped.at(3, 7), pack_channels(0x34, 0x34, 0x34));

    const corner_sample bright = {0, 0, 100000, 100000, 100000};
    texture full;
    std::fill(std::begin(full.texel), std::end(full.texel), uint8_t{255});
    fill_block b({bright, bright, bright, bright}, full);
    const uint32_t ch = ((510u * (100000u << 6) + 0x18000u) >> 17) & 511u;
    EXPECT_EQ(b.at(1, 1), pack_channels(ch, ch, ch));
}

// The fill runs with AVX2 where the processor has it; the plain version must
// give the same words on any corners, wrap-around and negative light included.
TEST(BlockFill, WideAndPlainVersionsWriteTheSameWords) {
    if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 here: only the plain version runs";
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> any;
    std::uniform_int_distribution<int32_t> light(-5000, 200000);
    texture noise;
    for (uint8_t& t : noise.texel) t = static_cast<uint8_t>(any(rng));
    for (int trial = 0; trial < 200; ++trial) {
        corner_sample c[4];
        for (corner_sample& x : c) x = {any(rng), any(rng), light(rng), light(rng), light(rng)};
        fill_block plain(c, noise, false);
        fill_block wide(c, noise);
        ASSERT_EQ(plain.frame, wide.frame) << "trial " << trial;
    }
}

// The classification fills a block row's uniform blocks from the coarse rows,
// eight of one texture at a time where it can (a block to a lane, the last
// handful filled up with copies): the words are those of the block-by-block
// plain fill, blocks of other textures and those not asked for are left as
// they were, on random corners with wrap-around and negative light.
TEST(BlockFill, BlocksOfARowFilledTogetherWriteTheWordsOfOneAtATime) {
    if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 here: only the plain version runs";
    constexpr int32_t W = 160, H = 16, GW = W + 1;  // 40 blocks a row
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> any;
    std::uniform_int_distribution<int32_t> light(-5000, 200000);
    texture noise[2];
    for (texture& t : noise)
        for (uint8_t& x : t.texel) x = static_cast<uint8_t>(any(rng));
    for (int trial = 0; trial < 50; ++trial) {
        frame_sampler fs;
        framegrid_setup(fs.grid, W, H, 1.0f);
        ASSERT_TRUE(sample_storage_fit(fs));
        coarse_rows& cr = fs.coarse;
        for (int32_t k = 0; k < cr.rows; ++k) {
            for (int32_t c = 0; c <= W / 4; ++c) {
                cr.row(coarse_rows::texu, k)[c] = any(rng);
                cr.row(coarse_rows::texv, k)[c] = any(rng);
                for (coarse_rows::plane p : {coarse_rows::litr, coarse_rows::litg, coarse_rows::litb})
                    cr.row(p, k)[c] = light(rng);
                cr.tex.get()[int64_t(k) * cr.stride + c] = &noise[any(rng) % 3 == 0];
            }
        }
        std::vector<int32_t> blocks;  // a random choice, in random order
        for (int32_t c = 0; c < W / 4; ++c)
            if (any(rng) % 4) blocks.push_back(c);
        std::shuffle(blocks.begin(), blocks.end(), rng);
        std::vector<packedcolor> words[2];
        for (int wide = 0; wide < 2; ++wide) {
            words[wide].assign(size_t(GW) * (H + 1), untouched);
            fs.frame = words[wide].data();
            fs.wide = wide != 0;
            block_fill_blocks(fs, 8, blocks.data(), static_cast<int32_t>(blocks.size()));
        }
        ASSERT_EQ(words[1], words[0]) << "trial " << trial;
        for (int32_t c = 0; c < W / 4; ++c) {
            const bool asked = std::find(blocks.begin(), blocks.end(), c) != blocks.end();
            EXPECT_EQ(words[1][8 * GW + 4 * c + 1] == untouched, !asked) << "trial " << trial << ", block " << c;
        }
        EXPECT_EQ(words[1][0], untouched) << "the block row above is not written";
    }
}

}  // namespace
