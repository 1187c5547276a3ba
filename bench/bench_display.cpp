// What every frame costs after the render: the packed frame to RGB565, the
// mask, and the copy into a 32-bit back buffer through the table. Together they
// should stay far below a millisecond, so that the frame rate is the renderer's.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/video/pixel_copy.h"
#include "engine/picture/display_conversion.h"

namespace {

// Each benchmark below fills its buffers before the timed loop, so only the conversion or copy is
// measured. A packed frame has one extra column and row: 321 * 201 = 64521 words for 64000 pixels.
constexpr int32_t width = 320, height = 200, words = (width + 1) * (height + 1);

std::vector<packedcolor> test_frame() {
    std::vector<packedcolor> f(words);
    // The remainder keeps each channel within 0 to 127, and the divisors 7 and 13 make the three
    // change at different rates.
    for (int i = 0; i < words; ++i) f[i] = pack_channels(i % 128, (i / 7) % 128, (i / 13) % 128);
    return f;
}

void BM_ConvertFrame(benchmark::State& state) {
    std::vector<packedcolor> frame = test_frame();
    std::vector<uint16_t> pixels(width * height);
    for (auto _ : state) {
        convert_frame(frame.data(), width, height, false, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_ConvertFrame);

void BM_ApplyMask(benchmark::State& state) {
    std::vector<uint8_t> mask(64000);
    // Clears every third diagonal: x = 1, y = 2 gives 3 % 3 = 0, so 0x00, while its right
    // neighbour gives 1, so 0xFF.
    for (int i = 0; i < 64000; ++i) mask[i] = (i / 320 + i % 320) % 3 ? 0xFF : 0x00;
    std::vector<uint16_t> pixels(64000, 0xFFFF);
    mask_layout layout;
    mask_layout_setup(layout, width, height);
    for (auto _ : state) {
        apply_mask(mask.data(), layout, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_ApplyMask);

void BM_Present16to32(benchmark::State& state) {
    std::vector<uint32_t> lut(65536);
    build_lut16to32(lut.data());
    std::vector<uint16_t> pixels(64000);
    // The product wraps in unsigned 32-bit arithmetic and its high half is kept, so i = 1 gives
    // 40503. Neighbouring pixels thus look up distant table entries.
    for (int i = 0; i < 64000; ++i) pixels[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    // Row pitch in bytes: 320 pixels of 4 bytes.
    std::vector<uint8_t> back(1280 * 200);
    for (auto _ : state) {
        convert16to32(pixels.data(), 320, 200, lut.data(), back.data(), 1280);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_Present16to32);

void BM_Present16to16(benchmark::State& state) {
    std::vector<uint16_t> pixels(64000, 0x1234);
    // Here a pixel stays 2 bytes, so the pitch is 640 and no table is needed.
    std::vector<uint8_t> back(640 * 200);
    for (auto _ : state) {
        copy_rows16(pixels.data(), 320, 200, back.data(), 640);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_Present16to16);

}  // namespace
