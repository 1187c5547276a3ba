// The high look's picture: eight bits per channel, the mask's edge drawn at
// the picture's size, and the down-filter of supersampled frames.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/picture/full_colour.h"

TEST(FullColour, SevenBitChannelsFillTheirBytesToFullWhite) {
    struct Case {
        uint32_t red, green, blue, xrgb;
        const char* why;
    };
    const Case cases[] = {
        {127, 127, 127, 0xFFFFFF, "full white is 255, not 248 or 252"},
        {0, 0, 0, 0x000000, "black"},
        {127, 0, 0, 0xFF0000, "red alone"},
        {0, 127, 0, 0x00FF00, "green alone"},
        {0, 0, 127, 0x0000FF, "blue alone"},
        {1, 2, 3, 0x020406, "the lowest levels stay apart (RGB565 drops them)"},
        {63, 64, 65, 0x7E8183, "either side of the middle: 126, 129, 131"},
        {255, 0, 128, 0xFF0000, "bits above the seventh are dropped, as on the screen"},
    };
    for (const Case& c : cases) EXPECT_EQ(packed_to_xrgb(pack_channels(c.red, c.green, c.blue)), c.xrgb) << c.why;
}

TEST(FullColour, EveryWidthAndSaturationGivesTheOneWordFormula) {
    std::mt19937 rng(9);
    for (int width : {4, 12, 36, 1924}) {
        const int height = 3;
        std::vector<packedcolor> frame(size_t(width + 1) * (height + 1));
        for (packedcolor& c : frame) c = rng() & color_mask;
        for (bool saturate : {false, true}) {
            std::vector<uint32_t> pixels(size_t(width) * height, 0xDEADBEEF);
            convert_rows_xrgb(frame.data(), width, 0, height, saturate, pixels.data());
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const packedcolor c = frame[y * (width + 1) + x];
                    ASSERT_EQ(pixels[y * width + x], packed_to_xrgb(saturate ? color_saturate(c) : c))
                        << width << " wide, pixel " << x << "," << y << (saturate ? ", saturated" : "");
                }
        }
    }
}

TEST(Downsample, BlockMeansRoundedToEightBits) {
    // One factor leaves the conversion's words; a factor of k averages each
    // k x k block of saturated 7-bit channels.
    std::mt19937 rng(4);
    const int width = 8, height = 8;
    std::vector<packedcolor> frame(size_t(width + 1) * (height + 1));
    for (packedcolor& c : frame) c = rng() & color_mask;
    std::vector<uint32_t> plain(width * height), once(width * height);
    convert_rows_xrgb(frame.data(), width, 0, height, true, plain.data());
    downsample_rows_xrgb(frame.data(), 1, width, 0, height, true, once.data());
    EXPECT_EQ(plain, once) << "factor 1 is the conversion itself";

    // 2 x 2 blocks: red 0, 127, 127, 127 -> 95.25 of 127 -> 191.25 -> 191;
    // green 1, 1, 2, 2 -> 1.5 -> 3.01 -> 3; blue 200 saturates to 127 -> 255.
    const int k = 2;
    std::vector<packedcolor> big(size_t(k * 2 + 1) * (k * 1 + 1), 0);
    const int stride = k * 2 + 1;
    big[0] = pack_channels(0, 1, 200);
    big[1] = pack_channels(127, 1, 127);
    big[stride] = pack_channels(127, 2, 127);
    big[stride + 1] = pack_channels(127, 2, 127);
    std::vector<uint32_t> out(2);
    downsample_rows_xrgb(big.data(), k, 2, 0, 1, true, out.data());
    EXPECT_EQ(out[0], (191u << 16) | (3u << 8) | 255u);
    EXPECT_EQ(out[1], 0u) << "the second block is black";
}

namespace {

// A mask whose inside is the half-plane below a slanted line: one mask pixel
// down every `run` pixels across, the designed look's stair-step.
std::vector<uint8_t> slanted_mask(double slope, double offset) {
    std::vector<uint8_t> m(320 * 200, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (y + 0.5 > offset + slope * (x + 0.5)) m[y * 320 + x] = 0xFF;
    return m;
}

}  // namespace

TEST(MaskCoverage, SlantedEdgesComeOutStraightAndRoundOnesKeepTheirSize) {
    // Mask edges y = 60.37 + slope x (mask pixels). At 1920 x 1080 each mask
    // pixel is 5.4 picture pixels, so the designed look's edge wanders 2.7
    // picture pixels either side of a straight line. The drawn edge, read
    // per picture column as the column's covered share, must keep within a
    // quarter of a picture pixel of a straight line and be one pixel soft.
    const double s = 1080 / 200.0;  // picture pixels per mask pixel
    for (double slope : {0.2, 0.5}) {
        const std::vector<uint8_t> mask = slanted_mask(slope, 60.37);
        mask_coverage m;
        mask_coverage_setup(m, mask.data(), 1920, 1080);
        std::vector<double> off;
        double stairs = 0;  // where the designed look's steps lie on the whole
        for (int x = 400; x < 1500; ++x) {
            double covered = 0;
            int partial = 0;
            const int column = 160 + int(std::floor((2.0 * x + 1 - 1920) * 100 / 1080));
            for (int y = 0; y < 1080; ++y) stairs += mask[(2 * y + 1) * 100 / 1080 * 320 + column] == 0xFF;
            for (int y = 0; y < 1080; ++y) {
                const uint8_t c = m.cover[size_t(y) * 1920 + x];
                covered += c / 255.0;
                partial += c != 0 && c != 255;
            }
            const double mx = 160 + (x + 0.5 - 960) / s;
            off.push_back((1080 - covered) - (60.37 + slope * mx) * s);
            ASSERT_LE(partial, 2) << "slope " << slope << ", column " << x << ": the edge is one picture pixel wide";
        }
        double mean = 0;
        for (double d : off) mean += d;
        mean /= off.size();
        double worst = 0;
        for (double d : off) worst = std::max(worst, std::abs(d - mean));
        EXPECT_LT(worst, 0.25) << "slope " << slope << ": the farthest the edge strays from a straight line, picture pixels";
        double designed = 0;  // the same measure for the stair-steps
        for (int x = 400; x < 1500; ++x) designed += (60.37 + slope * (160 + (x + 0.5 - 960) / s)) * s;
        designed = (1080.0 * off.size() - stairs - designed) / off.size();
        EXPECT_LT(std::abs(mean - designed), 0.2) << "slope " << slope << ": the line runs through the middle of the steps";
    }
    // A disc of the strokes' radius (their round ends) keeps its area: the
    // blur alone would shrink it by about 2 picture pixels.
    std::vector<uint8_t> disc(320 * 200, 0);
    double pixels = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if ((x + 0.5 - 160) * (x + 0.5 - 160) + (y + 0.5 - 100) * (y + 0.5 - 100) <= 8.5 * 8.5) {
                disc[y * 320 + x] = 0xFF;
                ++pixels;
            }
    mask_coverage m;
    mask_coverage_setup(m, disc.data(), 1920, 1080);
    double area = 0;
    for (uint8_t c : m.cover) area += c / 255.0;
    EXPECT_NEAR(std::sqrt(area / (s * s * M_PI)), std::sqrt(pixels / M_PI), 0.05) << "the disc's radius, mask pixels";
}

TEST(MaskCoverage, InsideShowsOutsideAndBesideTheRegionBlank) {
    // The designed layout: the 16:10 region in the middle, blank beside it.
    std::vector<uint8_t> mask(320 * 200, 0);
    for (int y = 50; y < 150; ++y)
        for (int x = 100; x < 220; ++x) mask[y * 320 + x] = 0xFF;
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{320, 200}, std::pair{3840, 2160}}) {
        mask_coverage m;
        mask_coverage_setup(m, mask.data(), w, h);
        const double s = h / 200.0;
        auto at = [&](double mx, double my) {
            const int x = int((mx - 160) * s + w / 2.0), y = int(my * s);
            return m.cover[size_t(y) * w + x];
        };
        EXPECT_EQ(at(160, 100), 255) << w << "x" << h << ": the middle of the square";
        EXPECT_EQ(at(103, 53), 255) << w << "x" << h << ": three mask pixels inside a corner";
        EXPECT_EQ(at(97, 100), 0) << w << "x" << h << ": three mask pixels outside";
        EXPECT_EQ(m.cover[0], 0) << w << "x" << h << ": the corner of the picture";
        double area = 0;
        for (uint8_t c : m.cover) area += c / 255.0;
        EXPECT_NEAR(area / (s * s), 120.0 * 100, 120.0 * 100 * 0.01) << w << "x" << h << ": the square's area";
    }
    std::vector<uint8_t> full(320 * 200, 0xFF);
    mask_coverage wide;
    mask_coverage_setup(wide, full.data(), 1920, 1080);
    EXPECT_EQ(wide.cover[540 * 1920 + 50], 0) << "left of the central region";
    EXPECT_EQ(wide.cover[540 * 1920 + 960], 255);

    std::vector<uint32_t> pixels = {0xFFFFFF, 0x808080, 0x123456};
    mask_coverage three;
    three.width = 3;
    three.height = 1;
    three.cover = {255, 128, 0};
    apply_mask_coverage_rows(three, 0, 1, pixels.data());
    EXPECT_EQ(pixels[0], 0xFFFFFFu);
    EXPECT_EQ(pixels[1], 0x404040u) << "128 of 255 of 128, rounded";
    EXPECT_EQ(pixels[2], 0u);
}
