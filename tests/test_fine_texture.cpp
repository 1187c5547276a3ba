// The high look's textures: 1024 x 1024 refinements of the four-bit sources,
// and their bilinear fetch in one, four and eight lanes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "engine/texture/fine_texture.h"
#include "engine/texture/texture.h"

namespace {

std::unique_ptr<fine_texture> random_fine(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size_t(fine_texture_size) * fine_texture_size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    auto t = std::make_unique<fine_texture>();
    fine_texture_from(bytes.data(), *t);
    return t;
}

// The shifted coordinate (16.16 << 6) of fine sample j's own position.
uint32_t centre_of(uint32_t j) { return (j << 20) + (1u << 21); }

std::vector<texel_lanes> lanes_here() {
    std::vector<texel_lanes> l = {texel_lanes::one, texel_lanes::sse2};
    if (widest_texel_lanes() == texel_lanes::avx2) l.push_back(texel_lanes::avx2);
    return l;
}

}  // namespace

TEST(FineTexel, EveryLaneCountGivesTheScalarBits) {
    // Random positions, and the ones where the wrap or the fraction's edges
    // would show an off-by-one: both ends of the tile, and just either side
    // of a sample's own position.
    const auto t = random_fine(7);
    std::mt19937 rng(11);
    std::vector<uint32_t> u, v;
    for (int i = 0; i < 3000; ++i) {
        u.push_back(rng());
        v.push_back(rng());
    }
    for (uint32_t edge : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, centre_of(1023), centre_of(0) - 1, centre_of(0) + 4095,
                          centre_of(0) + 4096, centre_of(512) - 4096})
        for (uint32_t other : {0u, 0xFFFFFFFFu, centre_of(7)}) {
            u.push_back(edge);
            v.push_back(other);
            u.push_back(other);
            v.push_back(edge);
        }
    const int count = static_cast<int>(u.size());
    for (int level = 0; level < fine_levels; ++level) {
        std::vector<uint32_t> want(count);
        for (int i = 0; i < count; ++i) want[i] = fine_texel(level_of(*t, level), u[i], v[i]);
        for (texel_lanes lanes : lanes_here()) {
            // Counts that leave every possible tail for the narrower forms.
            for (int n : {count, count - 1, count - 5, 3}) {
                std::vector<uint32_t> got(n, 0xDEADu);
                fine_texels(level_of(*t, level), u.data(), v.data(), n, got.data(), lanes);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(got[i], want[i]) << "level " << level << ", lanes " << int(lanes) << ", fetch " << i
                                               << " at u " << u[i] << " v " << v[i];
            }
        }
    }
}

TEST(FineTexel, SamplesExactlyAtTheirPositionsAndBlendedBetween) {
    std::vector<uint8_t> bytes(size_t(fine_texture_size) * fine_texture_size, 0);
    auto put = [&](int x, int y, uint8_t b) { bytes[size_t(y) * fine_texture_size + x] = b; };
    put(5, 9, 200);
    put(6, 9, 100);
    put(1023, 1023, 255);  // its right and lower neighbours are column 0 and row 0
    put(0, 1023, 17);
    auto t = std::make_unique<fine_texture>();
    fine_texture_from(bytes.data(), *t);
    struct Case {
        uint32_t u, v, want;
        const char* why;
    };
    const Case cases[] = {
        {centre_of(5), centre_of(9), 16 * 200, "at a sample: sixteen times its byte"},
        {centre_of(6), centre_of(9), 16 * 100, "at its neighbour"},
        {centre_of(5) + (1u << 19), centre_of(9), 8 * 300, "halfway: the mean"},
        {centre_of(5) + (1u << 18), centre_of(9), 4 * (3 * 200 + 100), "a quarter of the way"},
        {centre_of(5), centre_of(9) + (1u << 19), 8 * 200, "halfway down to a black row"},
        {centre_of(1023), centre_of(1023), 16 * 255, "the tile's last sample"},
        {centre_of(1023) + (1u << 19), centre_of(1023), 8 * (255 + 17), "past the right edge: column 0"},
        {centre_of(1023) + (1u << 19) + (1024u << 20), centre_of(1023) - (1024u << 20), 8 * (255 + 17),
         "a whole tile further: the same"},
    };
    for (const Case& c : cases) EXPECT_EQ(fine_texel(*t, c.u, c.v), c.want) << c.why;
}

TEST(FineTexel, CoarserLevelsHoldEveryOtherSampleWhereLevelZeroHasIt) {
    // Level l's sample j sits where level 0's sample j << l does, and has its
    // value: fetched there, every level gives the same.
    const auto t = random_fine(5);
    for (uint32_t j : {0u, 4u, 508u, 1020u})
        for (uint32_t k : {0u, 12u, 1016u}) {
            const uint32_t u = centre_of(j), v = centre_of(k);
            const uint32_t want = fine_texel(*t, u, v);
            ASSERT_EQ(want, 16u * fine_texel_at(*t, int(j), int(k)));
            for (int level = 1; level < fine_levels; ++level)
                EXPECT_EQ(fine_texel(level_of(*t, level), u, v), want) << "level " << level << " at " << j << ", " << k;
        }
    // Between its samples a level blends its own: halfway between level 2's
    // samples 0 and 1 (level 0's 0 and 4) is their mean.
    const uint32_t mid = fine_texel(level_of(*t, 2), centre_of(2), centre_of(0));
    EXPECT_EQ(mid, 8u * (fine_texel_at(*t, 0, 0) + fine_texel_at(*t, 4, 0)));
}

TEST(FineTexel, LightingSixteenTimesATexelIsTheDesignedLitTexel) {
    // lit_fine_texel holds the same channel bits as lit_texel for a whole
    // texel, however the product wraps.
    const int32_t levels[] = {0, 1, 255, 256, 1024, 1333, 4096, 123456, -1, -1000, 8400000, -2147483647};
    for (uint32_t texel : {0u, 1u, 100u, 240u, 255u})
        for (int32_t r : levels)
            for (int32_t bias : {0, 768}) {
                const int32_t g = r / 3 + 7, b = -r;
                ASSERT_EQ(lit_fine_texel(16 * texel, r, g, b, bias), lit_texel(texel, r, g, b, bias))
                    << "texel " << texel << " level " << r << " bias " << bias;
            }
}

TEST(RefineTexture, UniformSourcesStayUniform) {
    for (auto [byte, want] : {std::pair<uint8_t, uint8_t>{0x00, 0}, {0xFF, 240}}) {
        std::array<uint8_t, texture_source_bytes> src;
        src.fill(byte);
        auto t = std::make_unique<fine_texture>();
        refine_texture(src.data(), *t);
        for (int y = 0; y < fine_texture_size; ++y)
            for (int x = 0; x < fine_texture_size; ++x)
                ASSERT_EQ(fine_texel_at(*t, x, y), want) << "texel " << x << ", " << y << " of source byte " << int(byte);
    }
}

TEST(RefineTexture, FetchedWhereTheDesignedLookShowsATexelItMatchesIt) {
    // The fine texture is the designed one carried two filter steps further:
    // fetched at the middle of each 256-texture texel it stays within a few
    // levels of that texel (about 1 on random sources), while half a texel off it does not (so a texture
    // that slid or turned would fail here).
    std::mt19937 rng(3);
    std::array<uint8_t, texture_source_bytes> src;
    for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
    auto coarse = std::make_unique<texture>();
    upsample_texture(src.data(), *coarse, 2);
    auto fine = std::make_unique<fine_texture>();
    refine_texture(src.data(), *fine);
    auto mean_difference = [&](uint32_t shift) {
        double sum = 0;
        for (int y = 0; y < texture_size; ++y)
            for (int x = 0; x < texture_size; ++x) {
                const uint32_t u = ((uint32_t(x) << 16) + 0x8000u + shift) << 6, v = ((uint32_t(y) << 16) + 0x8000u) << 6;
                sum += std::abs(double(fine_texel(*fine, u, v)) / 16 - coarse->texel[y * texture_size + x]);
            }
        return sum / (texture_size * texture_size);
    };
    const double aligned = mean_difference(0), off = mean_difference(0x8000);
    EXPECT_LT(aligned, 3.0) << "fetched at the texels' middles";
    EXPECT_GT(off, 4 * aligned) << "half a texel to the right should differ more";
}
