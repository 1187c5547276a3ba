// The packed frame to the 16-bit picture, and the logo mask.
#include <gtest/gtest.h>

#include <vector>

#include "app/display_conversion.h"
#include "app/frame_buffer.h"
#include "app/frame_dump.h"

TEST(DisplayConversion, ChannelsLandInTheirRgb565Fields) {
    struct Case { uint32_t red, green, blue; uint16_t rgb565; const char* why; };
    const Case cases[] = {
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
    for (const Case& c : cases)
        EXPECT_EQ(packed_to_rgb565(pack_channels(c.red, c.green, c.blue)), c.rgb565) << c.why;
}

TEST(DisplayConversion, ExtraColumnAndRowNeverReachTheScreen) {
    std::vector<packedcolor> frame(frame_words, 0);
    const packedcolor white = pack_channels(127, 127, 127);
    for (int y = 0; y <= frame_height; ++y) frame[y * frame_stride + frame_width] = white;  // column 320
    for (int x = 0; x <= frame_width; ++x) frame[frame_height * frame_stride + x] = white;  // row 200
    frame[0] = pack_channels(127, 0, 0);
    frame[199 * frame_stride + 319] = pack_channels(0, 0, 127);
    frame[1 * frame_stride + 0] = pack_channels(0, 127, 0);
    std::vector<uint16_t> pixels(frame_width * frame_height, 0x1234);
    convert_frame(frame.data(), pixels.data());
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
    apply_mask(mask.data(), pixels.data());
    EXPECT_EQ(pixels[0], 0xFFFF);
    EXPECT_EQ(pixels[1], 0) << "0xFE is not 0xFF";
    EXPECT_EQ(pixels[2], 0);
    EXPECT_EQ(pixels[63998], 0xFFFF);
    EXPECT_EQ(pixels[63999], 0);
}

TEST(FrameDump, Rgb565ExpandsLikeTheConversionTable) {
    const uint16_t pixels[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0821};
    uint8_t rgb[15];
    rgb565_to_rgb8(pixels, 5, rgb);
    const uint8_t expected[15] = {248, 252, 248, 248, 0, 0, 0, 252, 0, 0, 0, 248, 8, 4, 8};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(rgb[i], expected[i]) << "byte " << i;
}
