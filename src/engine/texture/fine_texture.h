#pragma once
// Textures of the high look: 1024 x 1024 eight-bit intensities over the same
// tile as the 256 x 256 texture (four fine texels to a texel each way), read
// with a bilinear fetch, and two coarser levels of the same samples (512 and
// 256 a side) for blocks that show the texture smaller than its fine texels.
// Start-up makes them once, from the same four-bit sources, and hangs each
// on its texture (texture::fine); the shading, the refinement and the block
// fill then fetch through that pointer.
//
// A fetch returns the filtered texel in sixteenths (0..4080): a texel t read
// at a sample's own position gives exactly 16 t, and lit_fine_texel(16 t, ...)
// is lit_texel(t, ...) bit for bit.
#include <cstdint>

#include "engine/types/packedcolor.h"

constexpr int fine_texture_size = 1024;
constexpr int fine_levels = 3;  // 1024, 512 and 256 texels a side

// Level l has 1024 >> l samples a side: sample j of level l is sample j << l of
// level 0 (taken, not averaged: the refined texture holds no detail finer
// than four of its texels, so nothing is lost that a box would keep).
//
// A level's rows are stored with their first texel once more after their
// last, and its first row once more after its last, so that a fetch's four
// texels are two pairs of neighbouring bytes wherever it falls: row y of a
// level of size s starts at y * (s + 1). Three bytes more let a fetch load
// four bytes from any pair.
constexpr int fine_level_bytes(int l) { return ((1024 >> l) + 1) * ((1024 >> l) + 1) + 3; }
struct fine_texture {
    uint8_t level0[fine_level_bytes(0)];
    uint8_t level1[fine_level_bytes(1)];
    uint8_t level2[fine_level_bytes(2)];
};

// Start-up, for the high look: the 2048-byte four-bit source refined to
// 1024 x 1024 by four doubling steps of the upsampling's four-tap filter; the
// first two are the 256 x 256 texture's own (before its rounding to bytes),
// the next two go on from there.
void refine_texture(const uint8_t* source, fine_texture& dest);

// Start-up, or a generator: 1024 x 1024 bytes (row-major) into the stored layout.
void fine_texture_from(const uint8_t* texels, fine_texture& dest);

// The texel in row y, column x (0..1023) of level 0.
inline uint8_t fine_texel_at(const fine_texture& t, int x, int y) { return t.level0[y * (fine_texture_size + 1) + x]; }

// One level's texels and the shift that scales a fetch's coordinates to it.
struct fine_level {
    const uint8_t* texels;
    uint32_t shift;  // l
};
inline fine_level level_of(const fine_texture& t, int l) {
    return {l == 0 ? t.level0 : l == 1 ? t.level1 : t.level2, static_cast<uint32_t>(l)};
}

// Coordinates of a fetch are the 16.16 texture coordinates shifted left by 6
// (the block fill's working units): bits 22-29 pick the 256-texture's texel,
// bits 20-29 the fine texel. Level 0's samples sit at fine coordinate j + 2:
// the offset of two fine texels puts fine sample 4x, the one the 256-texture's
// texel x holds, in the middle of that texel, where the nearest fetch of the
// designed look shows it; level l's sample j sits where level 0's j << l does.
//
// The fetch at level l: p = u - 2^21, column x0 = bits (20 + l)-29 of p and
// fraction fx = the 8 bits below them; likewise row y0 and fy from v. With
// a, b the texels at (x0, y0), (x0 + 1, y0) and c, d those of row y0 + 1:
//   h0 = (a (256 - fx) + b fx + 8) >> 4,  h1 = (c (256 - fx) + d fx + 8) >> 4,
//   result = (h0 (256 - fy) + h1 fy + 128) >> 8.
// Every form below gives these bits.
inline uint32_t fine_texel(fine_level t, uint32_t u, uint32_t v) {
    const uint32_t pu = u - (1u << 21), pv = v - (1u << 21);
    const uint32_t size_bits = 10 - t.shift, mask = (1u << size_bits) - 1;
    const uint32_t x0 = (pu >> (20 + t.shift)) & mask, fx = (pu >> (12 + t.shift)) & 255u;
    const uint32_t y0 = (pv >> (20 + t.shift)) & mask, fy = (pv >> (12 + t.shift)) & 255u;
    const uint8_t* r0 = t.texels + y0 * (mask + 2) + x0;
    const uint8_t* r1 = r0 + mask + 2;
    const uint32_t h0 = (r0[0] * (256u - fx) + r0[1] * fx + 8u) >> 4;
    const uint32_t h1 = (r1[0] * (256u - fx) + r1[1] * fx + 8u) >> 4;
    return (h0 * (256u - fy) + h1 * fy + 128u) >> 8;
}
inline uint32_t fine_texel(const fine_texture& t, uint32_t u, uint32_t v) { return fine_texel(level_of(t, 0), u, v); }

// The same for 16.16 coordinates, at level 0.
inline uint32_t fine_texel_at_coords(const fine_texture& t, int32_t u, int32_t v) {
    return fine_texel(t, static_cast<uint32_t>(u) << 6, static_cast<uint32_t>(v) << 6);
}

// The level for fetches a step of `step` apart (shifted units, the largest
// of the steps between neighbouring fetches): level 0 while a step stays
// within one fine texel, then the level whose texels are at least a step.
inline int fine_level_for_step(uint32_t step) {
    return step < (1u << 20) ? 0 : step < (1u << 21) ? 1 : 2;
}

// A filtered texel (sixteenths) under light levels r, g, b: each channel is
// bits 14-22 of t16 * level + 16 * bias in 32-bit wrap-around arithmetic,
// which for t16 = 16 t are the bits 10-18 that lit_texel takes.
constexpr packedcolor lit_fine_texel(uint32_t t16, int32_t r, int32_t g, int32_t b, int32_t bias) {
    auto channel = [&](int32_t level) {
        return ((t16 * static_cast<uint32_t>(level) + 16u * static_cast<uint32_t>(bias)) >> 14) & 511u;
    };
    return channel(b) | (channel(r) << 11) | (channel(g) << 22);
}

// How many lanes a batch of fetches uses: the widest the processor has, or
// fewer when a test or the settings ask for it. All give the same values.
enum class texel_lanes { one, sse2, avx2 };
texel_lanes widest_texel_lanes();

// count fetches at (u[i], v[i]) (shifted coordinates as above) into out[i].
void fine_texels(fine_level t, const uint32_t* u, const uint32_t* v, int count, uint32_t* out, texel_lanes lanes);
// The same for 16.16 coordinates at level 0.
void fine_texels_at_coords(const fine_texture& t, const int32_t* u, const int32_t* v, int count, uint32_t* out,
                           texel_lanes lanes);
