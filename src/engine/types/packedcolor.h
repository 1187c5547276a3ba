#pragma once
// Packed colour: three 9-bit channels with guard bits, treated with single
// integer operations from shading to display.
//   bits 0-8 blue, 11-19 red, 22-30 green; 9-10, 20-21 and 31 are guards.
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

using packedcolor = uint32_t;

constexpr packedcolor color_mask = 0x7fcff9ffu;   // the three channels
constexpr packedcolor color_mask7 = 0x1fc3f87fu;  // low 7 bits of each channel

constexpr packedcolor pack_channels(uint32_t red, uint32_t green, uint32_t blue) {
    return (blue & 511u) | ((red & 511u) << 11) | ((green & 511u) << 22);
}
constexpr uint32_t blue_of(packedcolor c) { return c & 511u; }
constexpr uint32_t red_of(packedcolor c) { return (c >> 11) & 511u; }
constexpr uint32_t green_of(packedcolor c) { return (c >> 22) & 511u; }

// Each channel is floor((texel * level + bias) / 1024) reduced to 9 bits, with
// 32-bit wrap-around. Bias 768 for primary samples, 0 for secondary rays.
constexpr packedcolor lit_texel(uint32_t texel, int32_t r, int32_t g, int32_t b, int32_t bias) {
    auto channel = [&](int32_t level) {
        int32_t v = static_cast<int32_t>(texel * static_cast<uint32_t>(level) + static_cast<uint32_t>(bias));
        return static_cast<uint32_t>(v >> 10) & 511u;
    };
    return channel(b) | (channel(r) << 11) | (channel(g) << 22);
}

// Per-channel sum modulo 512; carries fall into the guard bits and are cleared.
constexpr packedcolor color_add(packedcolor a, packedcolor b) { return (a + b) & color_mask; }

// Per-channel floor of the mean; the guards keep each channel's carry during the shift.
constexpr packedcolor color_avg(packedcolor a, packedcolor b) {
    return static_cast<uint32_t>(static_cast<int32_t>(a + b) >> 1) & color_mask;
}

// Channels with bit 7 set become 127, the others keep their low 7 bits.
constexpr packedcolor color_saturate(packedcolor c) {
    uint32_t s = c & 0x20040080u;
    return (c | (s - (s >> 7))) & color_mask7;
}

// Float to integer as the ray tracer does it: truncate toward zero to 64 bits,
// keep the low 32. NaN and values beyond the 64-bit range give 0.
inline int32_t ftoi(double x) {
#if defined(__x86_64__)
    // The processor's truncating conversion gives 0x8000000000000000 for NaN
    // and for anything outside the 64-bit range, whose low word is 0: no branch.
    return static_cast<int32_t>(static_cast<uint32_t>(_mm_cvttsd_si64(_mm_set_sd(x))));
#else
    if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x))));
#endif
}
