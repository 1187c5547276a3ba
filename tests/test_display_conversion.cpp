// The packed frame to the 16-bit picture, and the logo mask.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/picture/display_conversion.h"

// Checks the conversion from packed frame words to 16-bit RGB565 pixels, and the mask that blanks
// pixels afterwards. One-word cases with literal results pin packed_to_rgb565 first, and the
// whole-frame test then uses that function as its reference for convert_frame. Frames are stored
// with one extra column and row, so a frame index uses a stride of width + 1 while a picture index
// uses width. The mask tests fill a mask_layout with mask_layout_setup before apply_mask or a
// lookup reads it.
TEST(DisplayConversion, ChannelsLandInTheirRgb565Fields) {
    struct case_row { uint32_t red, green, blue; uint16_t rgb565; const char* why; };
    // Red and blue lose their low two bits and green its low one. For 64, 64, 64 that gives 16 <<
    // 11 | 32 << 5 | 16, which is 0x8410.
    const case_row cases[] = {
        {127, 127, 127, 0xFFFF, "full white"},
        {0, 0, 0, 0x0000, "black"},
        {127, 0, 0, 0xF800, "red alone"},
        {0, 127, 0, 0x07E0, "green alone"},
        {0, 0, 127, 0x001F, "blue alone"},
        {3, 1, 3, 0x0000, "red and blue below 4, green below 2 vanish"},
        {4, 2, 4, 0x0821, "the first visible step of each field"},
        {64, 64, 64, 0x8410, "half"},
        {255, 0, 0, 0xF800, "bit 7 of a channel is dropped, not carried into green"},
        {0, 0, 128, 0x0000, "blue 128 keeps only bits 2-6"},
    };
    for (const case_row& c : cases)
        EXPECT_EQ(packed_to_rgb565(pack_channels(c.red, c.green, c.blue)), c.rgb565) << c.why;
}

TEST(DisplayConversion, ExtraColumnAndRowNeverReachTheScreen) {
    constexpr int W = 320, H = 200, stride = W + 1;
    std::vector<packedcolor> frame(stride * (H + 1), 0);
    const packedcolor white = pack_channels(127, 127, 127);
    // White in the border makes a leak visible: a conversion that stepped by 320 words instead of
    // 321 would put frame[320], white, at the start of picture row 1.
    for (int y = 0; y <= H; ++y) frame[y * stride + W] = white;  // column 320
    for (int x = 0; x <= W; ++x) frame[H * stride + x] = white;  // row 200
    frame[0] = pack_channels(127, 0, 0);
    frame[199 * stride + 319] = pack_channels(0, 0, 127);
    frame[1 * stride + 0] = pack_channels(0, 127, 0);
    // The filler is nonzero, so a pixel the conversion skipped would be counted as lit below.
    std::vector<uint16_t> pixels(W * H, 0x1234);
    convert_frame(frame.data(), W, H, false, pixels.data());
    EXPECT_EQ(pixels[0], 0xF800);
    EXPECT_EQ(pixels[320], 0x07E0) << "row 1 starts 321 words into the frame, 320 pixels into the picture";
    EXPECT_EQ(pixels[199 * 320 + 319], 0x001F);
    int lit = 0;
    for (uint16_t p : pixels) lit += p != 0;
    EXPECT_EQ(lit, 3) << "every other pixel is written black; nothing of column 320 or row 200 shows";
}

TEST(DisplayConversion, MaskKeepsOnlyPixelsUnder0xFF) {
    std::vector<uint8_t> mask(64000, 0xFF);
    mask[1] = 0xFE;
    mask[2] = 0x00;
    mask[63999] = 0x7F;
    std::vector<uint16_t> pixels(64000, 0xFFFF);
    mask_layout design;
    // At the design size the layout maps each pixel to itself, so mask and picture share the same
    // indices.
    mask_layout_setup(design, 320, 200);
    apply_mask(mask.data(), design, pixels.data());
    EXPECT_EQ(pixels[0], 0xFFFF);
    EXPECT_EQ(pixels[1], 0) << "0xFE is not 0xFF";
    EXPECT_EQ(pixels[2], 0);
    EXPECT_EQ(pixels[63998], 0xFFFF);
    EXPECT_EQ(pixels[63999], 0);
}

// The conversion runs several words at a time; every word must come out as
// packed_to_rgb565 (of color_saturate, for a frame without glow) gives it one
// at a time, whatever the width (the last words of a row go one by one).
TEST(DisplayConversion, WideConversionMatchesTheOneWordFormula) {
    std::mt19937 rng(5);
    // 12 and 1924 are multiples of 4 but not of 8, so groups of eight would leave four words over
    // in each row.
    for (int width : {4, 12, 320, 1924}) {
        const int height = 8;
        // The extra column and row get random words too, so a wrong stride shows up as mismatched
        // pixels.
        std::vector<packedcolor> frame(static_cast<size_t>(width + 1) * (height + 1));
        for (packedcolor& c : frame) c = rng() & color_mask;
        for (bool saturate : {false, true}) {
            std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
            convert_frame(frame.data(), width, height, saturate, pixels.data());
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const packedcolor c = frame[y * (width + 1) + x];
                    ASSERT_EQ(pixels[y * width + x], packed_to_rgb565(saturate ? color_saturate(c) : c))
                        << width << " wide, pixel " << x << "," << y << (saturate ? ", saturated" : "");
                }
        }
    }
}

// Other sizes: the 320 x 200 mask covers the central 16:10 region, nearest
// neighbour, and everything beside it is blanked while the mask is on.
TEST(MaskLayout, CentralSixteenByTenRegionNearestNeighbour) {
    struct case_row { int width, height, x, y, column, row; const char* why; };
    // At 1920 x 1080 the region is 1080 * 16 / 10 = 1728 columns wide, leaving (1920 - 1728) / 2 =
    // 96 on each side, hence columns 96 to 1823. A column of -1 marks a blanked one; the row is
    // still looked up there, as 540 * 200 / 1080 = 100.
    const case_row cases[] = {
        {320, 200, 0, 0, 0, 0, "the design size: the mask as it is"},
        {320, 200, 319, 199, 319, 199, "its last pixel"},
        {1920, 1080, 95, 0, -1, 0, "left of the central 1728 columns: blanked"},
        {1920, 1080, 96, 0, 0, 0, "the region's first column"},
        {1920, 1080, 1823, 1079, 319, 199, "its last column and row"},
        {1920, 1080, 1824, 540, -1, 100, "right of it: blanked"},
        {640, 400, 1, 1, 0, 0, "twice the size: two by two"},
        {640, 400, 2, 3, 1, 1, ""},
    };
    for (const case_row& c : cases) {
        // A new layout for each case keeps entries from an earlier size from satisfying a later
        // one.
        mask_layout l;
        mask_layout_setup(l, c.width, c.height);
        EXPECT_EQ(l.column[c.x], c.column) << c.width << "x" << c.height << " x " << c.x << ": " << c.why;
        EXPECT_EQ(l.row[c.y], c.row) << c.width << "x" << c.height << " y " << c.y << ": " << c.why;
    }
}
