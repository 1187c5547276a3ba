// Frames written to disk: RGB565 expanded to 8 bits, every picture at its own
// size even when the size changes while earlier ones still wait for their PNG.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame_dump.h"
#include "png_file.h"
#include "test_dir.h"

namespace {

TEST(FrameDump, Rgb565ExpandsLikeTheConversionTable) {
    const uint16_t pixels[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0821};
    uint8_t rgb[15];
    rgb565_to_rgb8(pixels, 5, rgb);
    const uint8_t expected[15] = {248, 252, 248, 248, 0, 0, 0, 252, 0, 0, 0, 248, 8, 4, 8};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(rgb[i], expected[i]) << "byte " << i;
}

// A pixel that says where it is and in which frame.
uint16_t pixel_of(int64_t frame, int32_t x, int32_t y) { return static_cast<uint16_t>(frame * 4099 + y * 131 + x); }

// A window that follows its size: pictures queued at one size, then at
// others, larger and smaller, each from a buffer that is gone as soon as the
// call returns (the loop's surface is made anew at every size). Each PNG has
// its own frame's size and pixels, and rows.txt lists them all in order. The
// dump used to encode every queued picture at the size of the moment.
TEST(FrameDump, PicturesKeepTheirOwnSizeWhenTheSizeChangesWhileQueued) {
    const std::filesystem::path dir = fresh_test_dir("raydemo_dump_");
    struct size { int32_t width, height; };
    const size sizes[] = {{320, 200}, {1288, 720}, {96, 56}, {640, 400}, {4, 8}};
    for (int32_t threads : {1, 4}) {
        const std::filesystem::path out = dir / ("threads" + std::to_string(threads));
        frame_dump dump;
        ASSERT_TRUE(dump.open(out.string(), 1, 1, threads)) << dump.error();
        int64_t n = 0;
        for (const size& s : sizes) {
            for (int k = 0; k < 3; ++k, ++n) {
                auto pixels = std::make_unique<uint16_t[]>(static_cast<size_t>(s.width) * s.height);
                for (int32_t y = 0; y < s.height; ++y)
                    for (int32_t x = 0; x < s.width; ++x) pixels[y * s.width + x] = pixel_of(n, x, y);
                ASSERT_TRUE(dump.frame(n, 0.5f * n, {s.width, s.height, pixels.get()})) << dump.error();
            }
        }
        ASSERT_TRUE(dump.finish()) << dump.error();

        n = 0;
        std::ostringstream rows;
        for (const size& s : sizes) {
            for (int k = 0; k < 3; ++k, ++n) {
                char name[32];
                std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(n));
                rgb_image image;
                ASSERT_TRUE(read_png(out / name, &image)) << name;
                ASSERT_EQ(image.width, uint32_t(s.width)) << name;
                ASSERT_EQ(image.height, uint32_t(s.height)) << name;
                for (int32_t y = 0; y < s.height; y += 3) {
                    for (int32_t x = 0; x < s.width; x += 5) {
                        uint8_t want[3];
                        const uint16_t v = pixel_of(n, x, y);
                        rgb565_to_rgb8(&v, 1, want);
                        const uint8_t* got = &image.rgb[(size_t(y) * s.width + x) * 3];
                        ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
                            << name << " pixel " << x << "," << y;
                    }
                }
                rows << n << ' ' << 0.5f * n << '\n';
            }
        }
        std::ifstream in(out / "rows.txt");
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), rows.str()) << threads << " threads";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
