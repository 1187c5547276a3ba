// The copy paths from the frame surface into a locked back buffer, and the
// RGB565 to 32-bit table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/video/pixel_copy.h"

namespace {

constexpr uint8_t untouched = 0xA5;

uint16_t read16(const std::vector<uint8_t>& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, &b[at], 2);
    return v;
}
uint32_t read32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

}  // namespace

TEST(PixelCopy, LutMovesEachChannelToTheTopOfItsByte) {
    std::vector<uint32_t> lut(65536);
    build_lut16to32(lut.data());
    struct case_row { uint16_t in; uint32_t out; };
    const case_row cases[] = {{0x0000, 0x00000000}, {0xFFFF, 0x00F8FCF8}, {0xF800, 0x00F80000},
                          {0x07E0, 0x0000FC00}, {0x001F, 0x000000F8}, {0x0821, 0x00080408}};
    for (const case_row& c : cases) EXPECT_EQ(lut[c.in], c.out) << std::hex << "entry 0x" << c.in;
}

TEST(PixelCopy, WidePitchPlacesRowsAndLeavesThePaddingAlone) {
    // 320 x 200 16-bit picture under a lock that reports 1280 bytes a row.
    const int w = 320, h = 200, pitch = 1280;
    std::vector<uint16_t> src(w * h);
    for (int i = 0; i < w * h; ++i) src[i] = static_cast<uint16_t>(i * 7 + 1);
    std::vector<uint8_t> dst(pitch * h, untouched);
    copy_rows16(src.data(), w, h, dst.data(), pitch);
    for (int y : {0, 1, 199}) {
        for (int x : {0, 319}) EXPECT_EQ(read16(dst, y * 1280 + 2 * x), src[y * w + x]) << "row " << y;
        for (int b = 640; b < 1280; ++b) ASSERT_EQ(dst[y * 1280 + b], untouched) << "row " << y << " byte " << b;
    }
}

TEST(PixelCopy, PitchIsTakenInWholePixels) {
    // A 3-pixel 32-bit row under a reported pitch of 15 bytes: rows 12 bytes apart.
    std::vector<uint32_t> src = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> dst(30, untouched);
    copy_rows32(src.data(), 3, 2, dst.data(), 15);
    EXPECT_EQ(read32(dst, 12), 4u);
    EXPECT_EQ(read32(dst, 20), 6u);
    EXPECT_EQ(dst[24], untouched);
}

TEST(PixelCopy, SixteenToThirtyTwoGoesThroughTheTable) {
    std::vector<uint32_t> lut(65536);
    build_lut16to32(lut.data());
    std::vector<uint16_t> src = {0xFFFF, 0x0000, 0xF800, 0x001F};
    std::vector<uint8_t> dst(2 * 12, untouched);  // 2 pixels a row, pitch 12
    convert16to32(src.data(), 2, 2, lut.data(), dst.data(), 12);
    EXPECT_EQ(read32(dst, 0), 0x00F8FCF8u);
    EXPECT_EQ(read32(dst, 4), 0u);
    EXPECT_EQ(read32(dst, 12), 0x00F80000u);
    EXPECT_EQ(read32(dst, 16), 0x000000F8u);
    EXPECT_EQ(dst[8], untouched);
}

TEST(PixelCopy, ThirtyTwoToSixteenPacksPairsLowPixelFirst) {
    struct case_row { uint32_t p0, p1, word; };
    const case_row cases[] = {
        {0x00FFFFFF, 0x00000000, 0x0000FFFF},
        {0x00000000, 0x00FF0000, 0xF8000000},
        {0x00070307, 0xFF000000, 0x00000000},  // low bits and bits 24-31 are dropped
        {0x0008040A, 0x00000000, 0x00000821},
    };
    for (const case_row& c : cases) {
        uint32_t src[2] = {c.p0, c.p1};
        std::vector<uint8_t> dst(4, untouched);
        convert32to16(src, 2, 1, dst.data(), 4);
        EXPECT_EQ(read32(dst, 0), c.word) << std::hex << c.p0 << " " << c.p1;
    }
}

TEST(PixelCopy, ThirtyTwoToSixteenOddWidthKeepsRowsAligned) {
    // Three pixels a row: the third converts alone and the next row starts at
    // the fourth source pixel, so rows do not drift.
    uint32_t src[6] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0, 0x00FF0000};
    std::vector<uint8_t> dst(2 * 8, untouched);
    convert32to16(src, 3, 2, dst.data(), 8);
    EXPECT_EQ(read16(dst, 0), 0xF800);
    EXPECT_EQ(read16(dst, 2), 0x07E0);
    EXPECT_EQ(read16(dst, 4), 0x001F);
    EXPECT_EQ(dst[6], untouched);
    EXPECT_EQ(read16(dst, 8), 0xFFFF);
    EXPECT_EQ(read16(dst, 12), 0xF800);
}

TEST(PixelCopy, SixteenToThirtyTwoGivesTheTablesWordsForEveryPixelAndWidth) {
    std::vector<uint32_t> lut(65536);
    build_lut16to32(lut.data());
    for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(lut[i], rgb565_to_xrgb(static_cast<uint16_t>(i)));
    // Every value once, in rows of widths around the eight-pixel step, under a
    // pitch with spare bytes that must stay as they were.
    for (const int32_t width : {1, 7, 8, 9, 16, 23}) {
        const int32_t height = (65536 + width - 1) / width, pitch = width * 4 + 6;
        std::vector<uint16_t> src(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i * 40503u);
        std::vector<uint8_t> dst(static_cast<size_t>(pitch) * height, untouched);
        convert16to32(src.data(), width, height, lut.data(), dst.data(), pitch);
        const int32_t row = pitch / 4 * 4;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x)
                ASSERT_EQ(read32(dst, y * row + 4 * x), lut[src[y * width + x]]) << width << " wide, " << x << ", " << y;
            ASSERT_EQ(dst[y * row + 4 * width], untouched) << width << " wide, row " << y;
        }
    }
}
