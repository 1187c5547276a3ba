// Texture upsampling: 64 x 64 four-bit sources to smooth, wrapping 256 x 256 textures.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/texture/texture.h"

namespace {

texture upsampled(uint8_t fill, uint8_t first_byte) {
    std::array<uint8_t, texture_source_bytes> src;
    src.fill(fill);
    src[0] = first_byte;
    static texture out;
    upsample_texture(src.data(), out, 2);
    return out;
}

uint8_t at(const texture& t, int row, int col) { return t.texel[row * texture_size + col]; }

}  // namespace

TEST(UpsampleTexture, UniformSourcesGiveUniformTextures) {
    struct case_row { uint8_t byte; uint8_t expect; const char* why; };
    const case_row cases[] = {
        {0x00, 0, "zeros stay zero"},
        {0xFF, 240, "15 << 16 >> 12 is 240, not 255"},
    };
    for (const case_row& c : cases) {
        texture t = upsampled(c.byte, c.byte);
        for (int i = 0; i < texture_size * texture_size; ++i)
            ASSERT_EQ(t.texel[i], c.expect) << c.why << " (texel " << i << ")";
    }
}

TEST(UpsampleTexture, SingleTexelSpreadsAndWrapsAtTheEdges) {
    // Texel 15 at source row 0, column 0; everything else 0. Left of column 0
    // is column 255: the kernel wraps, and the negative overshoot clamps to 0.
    texture t = upsampled(0x00, 0x0F);
    const int row0[] = {182, 166, 125, 73, 25, 0};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(at(t, 0, c), row0[c]) << "row 0, column " << c;
    const int wrapped[] = {166, 125, 73, 25};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(at(t, 0, 255 - c), wrapped[c]) << "row 0, column " << 255 - c;
    const int row1[] = {166, 152, 115, 67, 23};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(at(t, 1, c), row1[c]) << "row 1, column " << c;
    // Separable and symmetric: the column through the texel matches row 0, also across the wrap.
    for (int r = 1; r < 6; ++r) {
        EXPECT_EQ(at(t, r, 0), at(t, 0, r)) << "row " << r;
        EXPECT_EQ(at(t, 256 - r, 0), at(t, 0, r)) << "row " << 256 - r;
    }
}

TEST(UpsampleTexture, AlternatingColumnsRepeatWithPeriodEight) {
    // Every byte 0xF0: source columns alternate 0 and 15.
    texture t = upsampled(0xF0, 0xF0);
    const int period[] = {61, 78, 120, 161, 178, 161, 120, 78};
    for (int r : {0, 1, 2, 3, 100, 255})
        for (int c = 0; c < texture_size; ++c)
            ASSERT_EQ(at(t, r, c), period[c % 8]) << "row " << r << ", column " << c;
}

TEST(UpsampleTexture, SecondTextureDoesNotSeeTheFirst) {
    // The grid is shared; every cell is rewritten before it is read.
    std::vector<uint8_t> bright(texture_source_bytes, 0xFF), zero(texture_source_bytes, 0);
    static texture clif, worms;
    prepare_textures(bright.data(), zero.data(), clif, worms);
    for (int i = 0; i < texture_size * texture_size; ++i) {
        ASSERT_EQ(clif.texel[i], 240) << i;
        ASSERT_EQ(worms.texel[i], 0) << i;
    }
}

TEST(UpsampleTexture, FewerLevelsLeaveTheSourcePointsAlone) {
    // Levels 0: the expanded texels are written as they are (15 << 16 >> 12 = 240).
    std::vector<uint8_t> src(texture_source_bytes, 0);
    src[0] = 0xF5;  // column 0 = 5, column 1 = 15
    static texture t;
    upsample_texture(src.data(), t, 0);
    EXPECT_EQ(at(t, 0, 0), 80);
    EXPECT_EQ(at(t, 0, 4), 240);
}
