#include "engine/texture/fine_texture.h"

#include <vector>

#include "engine/support/cpu_features.h"
#include "engine/texture/fine_texel_lanes.h"

namespace {

constexpr int n = fine_texture_size;
constexpr int32_t full_scale = 0xFFFFF;  // 20-bit fixed point, as the 256 x 256 upsampling

// The upsampling's separable four-tap pass on an n x n wrapping grid: new
// points at (dx, dy) + multiples of (sx, sy) from the kernel (-3, 19, 19, -3)/32
// along (dx, dy), then the old points at multiples of (sx, sy) the mean of
// themselves and the kernel's estimate from the new ones.
struct refine_grid {
    std::vector<int32_t> cells = std::vector<int32_t>(size_t(n) * n);
    int32_t& at(int x, int y) { return cells[size_t(y & (n - 1)) * n + (x & (n - 1))]; }
    int32_t taps(int x, int y, int dx, int dy) {
        return 19 * (at(x - dx, y - dy) + at(x + dx, y + dy)) - 3 * (at(x - 3 * dx, y - 3 * dy) + at(x + 3 * dx, y + 3 * dy));
    }
    void pass(int sx, int sy, int dx, int dy) {
        for (int y = dy; y < n; y += sy)
            for (int x = dx; x < n; x += sx) at(x, y) = (taps(x, y, dx, dy) + 16) >> 5;
        for (int y = 0; y < n; y += sy)
            for (int x = 0; x < n; x += sx) at(x, y) = (32 * at(x, y) + taps(x, y, dx, dy) + 32) >> 6;
    }
};

}  // namespace

void refine_texture(const uint8_t* source, fine_texture& dest) {
    refine_grid g;
    // Source texel (column c, row r) lands on (16 c, 16 r).
    for (int r = 0; r < 64; ++r)
        for (int i = 0; i < 32; ++i) {
            const uint8_t b = source[r * 32 + i];
            g.at(32 * i, 16 * r) = (b & 15) << 16;
            g.at(32 * i + 16, 16 * r) = (b >> 4) << 16;
        }
    // Each step halves the spacing s: along rows, then along columns. The
    // steps from 16 and 8 are those the 256 x 256 texture takes from 4 and 2.
    for (int s = 16; s >= 2; s /= 2) {
        g.pass(s, s, s / 2, 0);
        g.pass(s / 2, s, 0, s / 2);
    }
    std::vector<uint8_t> bytes(size_t(n) * n);
    for (size_t i = 0; i < bytes.size(); ++i) {
        int32_t v = g.cells[i];
        if (v < 0) v = 0;
        if (v > full_scale) v = full_scale;
        bytes[i] = static_cast<uint8_t>(v >> 12);
    }
    fine_texture_from(bytes.data(), dest);
}

void fine_texture_from(const uint8_t* texels, fine_texture& dest) {
    uint8_t* const levels[fine_levels] = {dest.level0, dest.level1, dest.level2};
    for (int l = 0; l < fine_levels; ++l) {
        const int size = n >> l;
        uint8_t* out = levels[l];
        // Sample j of level l is sample j << l of the texels; the extra row
        // and column repeat the first.
        for (int y = 0; y <= size; ++y)
            for (int x = 0; x <= size; ++x)
                out[y * (size + 1) + x] = texels[size_t((y & (size - 1)) << l) * n + ((x & (size - 1)) << l)];
        for (int i = (size + 1) * (size + 1); i < fine_level_bytes(l); ++i) out[i] = 0;
    }
}

texel_lanes widest_texel_lanes() {
    return cpu_has_avx2() ? texel_lanes::avx2 : texel_lanes::sse2;
}

namespace {

#if defined(__x86_64__)
__attribute__((target("avx2"))) int fine_texels_avx2(fine_level t, const uint32_t* u, const uint32_t* v,
                                                      int count, uint32_t* out) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i uu = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + i));
        const __m256i vv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), fine_lanes::fine_texel8(t, uu, vv));
    }
    return i;
}
#endif

int fine_texels_sse2(fine_level t, const uint32_t* u, const uint32_t* v, int count, uint32_t* out) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i uu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        const __m128i vv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), fine_lanes::fine_texel4(t, uu, vv));
    }
    return i;
}

}  // namespace

void fine_texels(fine_level t, const uint32_t* u, const uint32_t* v, int count, uint32_t* out, texel_lanes lanes) {
    int i = 0;
#if defined(__x86_64__)
    if (lanes == texel_lanes::avx2) i = fine_texels_avx2(t, u, v, count, out);
#endif
    if (lanes != texel_lanes::one) i += fine_texels_sse2(t, u + i, v + i, count - i, out + i);
    for (; i < count; ++i) out[i] = fine_texel(t, u[i], v[i]);
}

void fine_texels_at_coords(const fine_texture& t, const int32_t* u, const int32_t* v, int count, uint32_t* out,
                           texel_lanes lanes) {
    constexpr int chunk = 64;
    uint32_t us[chunk], vs[chunk];
    for (int i = 0; i < count; i += chunk) {
        const int m = count - i < chunk ? count - i : chunk;
        for (int k = 0; k < m; ++k) {
            us[k] = static_cast<uint32_t>(u[i + k]) << 6;
            vs[k] = static_cast<uint32_t>(v[i + k]) << 6;
        }
        fine_texels(level_of(t, 0), us, vs, m, out + i, lanes);
    }
}
