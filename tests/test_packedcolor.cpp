// Packed colours: three 9-bit channels treated with single integer operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/types/packedcolor.h"

namespace {

// Checks the packed-colour operations against plain per-channel arithmetic. Inputs are built with
// pack_channels or lit_texel, go through one integer operation, and are then unpacked by
// channels() or compared as a whole word. Masking with ~color_mask shows whether a carry was left
// in the guard bits. The last test covers ftoi, the double to int32_t conversion, which shares no
// data with the colour tests.
struct rgb_channels { uint32_t red, green, blue; };

// The braces fill the struct by position, so this order must match the field order red, green,
// blue.
rgb_channels channels(packedcolor c) { return {red_of(c), green_of(c), blue_of(c)}; }

}  // namespace

TEST(PackedColor, LitTexelRoundsPrimaryAndTruncatesSecondary) {
    // The expected channel is floor((texel * level + bias) / 1024) kept to 9 bits. For texel 1 at
    // level 256, bias 768 gives 1024 / 1024 = 1, while bias 0 leaves 0.25 and gives 0.
    struct case_row { uint32_t texel; int32_t level; int32_t bias; uint32_t channel; const char* why; };
    const case_row cases[] = {
        {255, 1024, 768, 255, "full light keeps the texel"},
        {255, 1024, 0, 255, "full light keeps the texel without bias too"},
        {1, 256, 768, 1, "primary bias 0.75 rounds 0.25 up"},
        {1, 256, 0, 0, "secondary truncates 0.25 to 0"},
        {100, -1000, 768, 415, "floor(-99232 / 1024) = -97 wraps to 9 bits"},
        {255, 3000, 0, 747 & 511, "bright results wrap at 512"},
    };
    for (const case_row& c : cases) {
        packedcolor p = lit_texel(c.texel, c.level, c.level, c.level, c.bias);
        EXPECT_EQ(p & ~color_mask, 0u) << c.why << ": guard bits must stay clear";
        rgb_channels ch = channels(p);
        EXPECT_EQ(ch.red, c.channel) << c.why;
        EXPECT_EQ(ch.green, c.channel) << c.why;
        EXPECT_EQ(ch.blue, c.channel) << c.why;
    }
    // Each level goes to its own channel.
    rgb_channels ch = channels(lit_texel(100, 1024, 512, 256, 0));
    EXPECT_EQ(ch.red, 100u);
    EXPECT_EQ(ch.green, 50u);
    EXPECT_EQ(ch.blue, 25u);
}

TEST(PackedColor, AddWrapsPerChannelWithoutCarryingIntoTheNext) {
    // Blue overflows here as well, so red reading 88 and not 89 shows that blue's carry was not
    // added to red.
    packedcolor sum = color_add(pack_channels(300, 7, 511), pack_channels(300, 9, 1));
    rgb_channels ch = channels(sum);
    EXPECT_EQ(ch.red, 88u) << "600 mod 512";
    EXPECT_EQ(ch.green, 16u) << "red's carry must not reach green";
    EXPECT_EQ(ch.blue, 0u) << "512 mod 512";
    EXPECT_EQ(sum & ~color_mask, 0u);
    EXPECT_EQ(color_add(pack_channels(0, 511, 0), pack_channels(0, 511, 0)), pack_channels(0, 510, 0))
        << "green's carry leaves the word through guard bit 31";
}

TEST(PackedColor, AverageIsTheFloorOfTheMeanPerChannel) {
    // The sum 511 + 511 = 1022 needs ten bits although its half fits in nine; wrapping the sum
    // before halving would give 510 / 2 = 255.
    struct case_row { packedcolor a, b, expect; const char* why; };
    const case_row cases[] = {
        {pack_channels(0, 0, 3), pack_channels(0, 0, 4), pack_channels(0, 0, 3), "blue 3.5 floors to 3"},
        {pack_channels(0, 511, 0), pack_channels(0, 511, 0), pack_channels(0, 511, 0), "green 511 survives the carry"},
        {pack_channels(511, 511, 511), pack_channels(511, 511, 511), pack_channels(511, 511, 511), "all channels at the top"},
        {pack_channels(1, 0, 0), pack_channels(0, 0, 0), 0, "red's half does not fall into blue"},
    };
    for (const case_row& c : cases) EXPECT_EQ(color_avg(c.a, c.b), c.expect) << c.why;
}

TEST(PackedColor, SaturateClampsBit7AndDropsBit8) {
    // Bit 8 is ignored and a set bit 7 forces 127: 300 = 256 + 44 gives 44, while 384 = 256 + 128
    // gives 127.
    struct case_row { uint32_t in, out; };
    const case_row cases[] = {{0, 0}, {127, 127}, {128, 127}, {255, 127}, {256, 0}, {300, 44}, {383, 127}, {384, 127}, {511, 127}};
    for (const case_row& c : cases) {
        // The other channels carry unrelated values to show the channels stay apart.
        rgb_channels ch = channels(color_saturate(pack_channels(c.in, 0, 200)));
        EXPECT_EQ(ch.red, c.out) << "red " << c.in;
        // Blue went in as 200, which has bit 7 set, so it clamps whatever red holds.
        EXPECT_EQ(ch.blue, 127u);
        ch = channels(color_saturate(pack_channels(5, c.in, 0)));
        EXPECT_EQ(ch.green, c.out) << "green " << c.in;
        EXPECT_EQ(ch.red, 5u);
        ch = channels(color_saturate(pack_channels(0, 300, c.in)));
        EXPECT_EQ(ch.blue, c.out) << "blue " << c.in;
        EXPECT_EQ(ch.green, 44u);
    }
}

TEST(PackedColor, FtoiTruncatesToSixtyFourBitsAndKeepsTheLowWord) {
    // Both powers of two are exact doubles, and so is two32 + 5, so the low word tested is not
    // blurred by rounding.
    const double two32 = 4294967296.0, two63 = 9223372036854775808.0;
    struct case_row { double x; int32_t expect; const char* why; };
    const case_row cases[] = {
        {1.5, 1, "toward zero"},
        {-1.5, -1, "toward zero, negative"},
        {0.999, 0, "below one"},
        {2147483648.0, std::numeric_limits<int32_t>::min(), "2^31 wraps to the low word"},
        {two32 + 5, 5, "bits above 31 are dropped"},
        {-(two32 + 3), -3, "negative beyond 32 bits keeps the low word"},
        {two63 / 2, 0, "2^62: low word zero"},
        {two63, 0, "beyond the 64-bit range"},
        {-two63 * 2, 0, "beyond the 64-bit range, negative"},
        {1e30, 0, "huge"},
        {std::numeric_limits<double>::infinity(), 0, "infinity"},
        {-std::numeric_limits<double>::infinity(), 0, "minus infinity"},
        {std::nan(""), 0, "NaN"},
    };
    for (const case_row& c : cases) EXPECT_EQ(ftoi(c.x), c.expect) << c.why;
}
