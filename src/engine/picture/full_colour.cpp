/*
 * Turns packed frames with 7-bit channels into XRGB8888 pictures, scales those pictures by a
 * mask's coverage and unpacks them to RGB bytes. A frame goes either through the row converters,
 * chosen by what the CPU supports, or through block averaging; coverage is multiplied into the
 * finished pixels afterwards. The coverage table is the one thing kept between calls, so its setup
 * must finish, for the picture's size, before any rows are masked with it. The functions that work
 * on row ranges take pointers to row 0 of the whole frame and picture, so disjoint ranges write
 * disjoint rows.
 */
#include "engine/picture/full_colour.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/picture/display_conversion.h"
#include "engine/support/cpu_features.h"

namespace {

constexpr int32_t mask_w = mask_width, mask_h = mask_height;
// The blur of the mask's pixels before its edge is drawn: wide enough to
// iron out the stair-steps of its slanted strokes (one pixel across every
// five down), with the curved edges moved back where the blur pulled them.
constexpr double mask_edge_sigma = 2.5;

// Four words at a time in SSE2: the three 7-bit channels moved into their
// bytes, then each byte doubled with its top bit copied into bit 0.
template <bool saturate>
void xrgb_row(const packedcolor* row, int32_t width, uint32_t* out) {
    const __m128i bit7 = _mm_set1_epi32(0x20040080), mask7 = _mm_set1_epi32(static_cast<int32_t>(color_mask7));
    const __m128i seven = _mm_set1_epi32(127), ones = _mm_set1_epi32(0x010101);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        if (saturate) {
            // Bits 7, 18 and 29 sit just above blue, red and green and are set when a channel has
            // passed 127. Subtracting the bit shifted down by 7 leaves seven ones below it: blue
            // 133 (0x85) gives 0x80 - 1 = 0x7F, so the OR makes it 127.
            const __m128i s = _mm_and_si128(c, bit7);
            c = _mm_and_si128(_mm_or_si128(c, _mm_sub_epi32(s, _mm_srli_epi32(s, 7))), mask7);
        }
        const __m128i b = _mm_and_si128(c, seven);
        const __m128i g = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(c, 22), seven), 8);
        const __m128i r = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(c, 11), seven), 16);
        const __m128i w = _mm_or_si128(_mm_or_si128(b, g), r);
        // Each channel has its top bit clear within its byte, so the shift by 1 cannot spill into
        // the next one. Level 64 becomes 128 | 1 = 129.
        const __m128i w8 = _mm_or_si128(_mm_slli_epi32(w, 1), _mm_and_si128(_mm_srli_epi32(w, 6), ones));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), w8);
    }
    for (; x < width; ++x) out[x] = packed_to_xrgb(saturate ? color_saturate(row[x]) : row[x]);
}

#if defined(__x86_64__)
// The target attribute allows AVX2 instructions in this function alone, so it may be called only
// once cpu_has_avx2 has said yes.
template <bool saturate>
__attribute__((target("avx2"))) void xrgb_row_avx2(const packedcolor* row, int32_t width, uint32_t* out) {
    const __m256i bit7 = _mm256_set1_epi32(0x20040080), mask7 = _mm256_set1_epi32(static_cast<int32_t>(color_mask7));
    const __m256i seven = _mm256_set1_epi32(127), ones = _mm256_set1_epi32(0x010101);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        if (saturate) {
            const __m256i s = _mm256_and_si256(c, bit7);
            c = _mm256_and_si256(_mm256_or_si256(c, _mm256_sub_epi32(s, _mm256_srli_epi32(s, 7))), mask7);
        }
        const __m256i b = _mm256_and_si256(c, seven);
        const __m256i g = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(c, 22), seven), 8);
        const __m256i r = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(c, 11), seven), 16);
        const __m256i w = _mm256_or_si256(_mm256_or_si256(b, g), r);
        const __m256i w8 = _mm256_or_si256(_mm256_slli_epi32(w, 1), _mm256_and_si256(_mm256_srli_epi32(w, 6), ones));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), w8);
    }
    // The last 1 to 7 pixels go through the SSE2 row, as a full load or store here would run past
    // the row.
    if (x < width) xrgb_row<saturate>(row + x, width - x, out + x);
}

#endif

}  // namespace

void convert_rows_xrgb(const packedcolor* frame, int32_t width, int32_t y_begin, int32_t y_end, bool saturate,
                       uint32_t* pixels) {
    // One word more than the picture's width, to step over the frame's extra column; 64 bits keep
    // the row offset from overflowing.
    const int64_t stride = int64_t(width) + 1;
    for (int32_t y = y_begin; y < y_end; ++y) {
        const packedcolor* row = frame + y * stride;
        uint32_t* out = pixels + int64_t(y) * width;
#if defined(__x86_64__)
        if (cpu_has_avx2()) {
            saturate ? xrgb_row_avx2<true>(row, width, out) : xrgb_row_avx2<false>(row, width, out);
            continue;
        }
#endif
        saturate ? xrgb_row<true>(row, width, out) : xrgb_row<false>(row, width, out);
    }
}

void mask_coverage_setup(mask_coverage& m, const uint8_t* mask, int32_t width, int32_t height) {
    // The mask is compared by address, not by content, so its bytes must not change while the same
    // pointer is in use.
    if (m.mask == mask && m.width == width && m.height == height && !m.cover.empty()) return;
    m.mask = mask;
    m.width = width;
    m.height = height;
    m.cover.assign(size_t(width) * height, 0);
    m.any_partial = false;

    // The mask's pixels (1 shows, 0 blanks) with a border of blank pixels all
    // round (beyond the mask everything is blanked), smoothed by a Gaussian.
    const int reach = int(std::ceil(3 * mask_edge_sigma));
    // With sigma 2.5 the reach is 8 and the pad 11. The blur spreads 8 cells past the mask; the
    // other 3 leave room for the derivatives and the bilinear reads to fall to zero inside the
    // field, which is 342 x 222.
    const int pad = reach + 3;
    const int fw = mask_w + 2 * pad, fh = mask_h + 2 * pad;
    std::vector<double> in(size_t(fw) * fh, 0.0), tmp(in.size(), 0.0), f(in.size(), 0.0);
    for (int y = 0; y < mask_h; ++y)
        for (int x = 0; x < mask_w; ++x) in[size_t(y + pad) * fw + x + pad] = mask[y * mask_w + x] == 0xFF ? 1.0 : 0.0;
    auto cell = [&](const std::vector<double>& g, int x, int y) {
        return x < 0 || y < 0 || x >= fw || y >= fh ? 0.0 : g[size_t(y) * fw + x];
    };
    std::vector<double> k(2 * reach + 1);
    double ksum = 0;
    for (int i = -reach; i <= reach; ++i)
        ksum += k[i + reach] = std::exp(-0.5 * i * i / (mask_edge_sigma * mask_edge_sigma));
    // Weights that sum to 1 keep a solid area at 1 after the blur, which the edge level of 0.5 and
    // the cut-offs below rely on.
    for (double& w : k) w /= ksum;
    // The Gaussian separates into a pass along rows and one along columns, 17 reads each instead
    // of 289 per cell. Each pass writes to its own array, since in place it would read neighbours
    // already smoothed.
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            double s = 0;
            for (int i = -reach; i <= reach; ++i) s += k[i + reach] * cell(in, x + i, y);
            tmp[size_t(y) * fw + x] = s;
        }
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            double s = 0;
            for (int i = -reach; i <= reach; ++i) s += k[i + reach] * cell(tmp, x, y + i);
            f[size_t(y) * fw + x] = s;
        }
    // Its first and second derivatives by central differences, per mask pixel.
    std::vector<double> fx(f.size()), fy(f.size()), fxx(f.size()), fyy(f.size()), fxy(f.size());
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            const size_t i = size_t(y) * fw + x;
            const double c = cell(f, x, y);
            fx[i] = (cell(f, x + 1, y) - cell(f, x - 1, y)) / 2;
            fy[i] = (cell(f, x, y + 1) - cell(f, x, y - 1)) / 2;
            fxx[i] = cell(f, x + 1, y) - 2 * c + cell(f, x - 1, y);
            fyy[i] = cell(f, x, y + 1) - 2 * c + cell(f, x, y - 1);
            fxy[i] = (cell(f, x + 1, y + 1) - cell(f, x - 1, y + 1) - cell(f, x + 1, y - 1) + cell(f, x - 1, y - 1)) / 4;
        }
    // A field read bilinearly at (px, py) in mask pixels, pixel centres at n + 0.5.
    struct at {
        int ix, iy;
        double ax, ay;
    };
    auto place = [&](double px, double py) {
        const double gx = px - 0.5 + pad, gy = py - 0.5 + pad;
        // floor, not a cast: at px = -pad, gx is -0.5 and must give cell -1, which cell() reads as
        // blank.
        const double x0 = std::floor(gx), y0 = std::floor(gy);
        return at{int(x0), int(y0), gx - x0, gy - y0};
    };
    auto read = [&](const std::vector<double>& g, const at& a) {
        const double top = cell(g, a.ix, a.iy) * (1 - a.ax) + cell(g, a.ix + 1, a.iy) * a.ax;
        const double low = cell(g, a.ix, a.iy + 1) * (1 - a.ax) + cell(g, a.ix + 1, a.iy + 1) * a.ax;
        return top * (1 - a.ay) + low * a.ay;
    };
    // The mask covers the central 16:10 region: height / 200 picture pixels
    // to a mask pixel each way, centred, as the designed look lays it.
    const double step = double(mask_h) / height;  // mask pixels per picture pixel
    const double shift = mask_edge_sigma * mask_edge_sigma / 2;
    for (int32_t y = 0; y < height; ++y) {
        const double my = (y + 0.5) * step;
        for (int32_t x = 0; x < width; ++x) {
            // At 1920 x 1080 a picture pixel is 0.185 mask pixels, so the mask spans 1728 columns
            // and column 96 is the first inside it, at mx = 0.09.
            const double mx = mask_w / 2 + (x + 0.5 - width / 2.0) * step;
            // Beyond the padding the field is zero, and cover already holds 0 from the assign.
            if (mx < -pad || mx > mask_w + pad) continue;
            const at a = place(mx, my);
            const double v = read(f, a);
            // Far from an edge the field is almost flat and its slope too small to divide by, so
            // the pixel is simply full or blank.
            if (v < 1e-4 || v > 1 - 1e-4) {
                m.cover[size_t(y) * width + x] = v > 0.5 ? 255 : 0;
                continue;
            }
            // The distance from the edge (positive inside), in mask pixels:
            // from the field's value and slope, then moved back by the blur's
            // pull towards the edge's centre of curvature (sigma^2 / 2 times
            // the curvature of the field's level line).
            const double gx = read(fx, a), gy = read(fy, a);
            const double g2 = gx * gx + gy * gy;
            double c = v >= 0.5 ? 1 : 0;
            if (g2 > 1e-12) {
                const double g = std::sqrt(g2);
                // Negative where the shown shape bulges outwards: a shown disc of radius 25 has
                // kappa near -0.04, which adds 3.125 * 0.04 = 0.125 mask pixels to d and restores
                // what the blur shaved off.
                const double kappa =
                    (read(fxx, a) * gy * gy - 2 * read(fxy, a) * gx * gy + read(fyy, a) * gx * gx) / (g2 * g);
                const double d = (v - 0.5) / g - shift * kappa;
                // Dividing by step turns mask pixels into picture pixels. With step 0.5, d = 0.125
                // gives 0.75, stored as 191; a pixel centred on the edge gets 128.
                c = std::clamp(0.5 + d / step, 0.0, 1.0);
            }
            const uint8_t b = static_cast<uint8_t>(std::lround(c * 255));
            m.cover[size_t(y) * width + x] = b;
            if (b != 0 && b != 255) m.any_partial = true;
        }
    }
}

void apply_mask_coverage_rows(const mask_coverage& m, int32_t y_begin, int32_t y_end, uint32_t* pixels) {
    for (int32_t y = y_begin; y < y_end; ++y) {
        const uint8_t* cover = m.cover.data() + size_t(y) * m.width;
        uint32_t* out = pixels + int64_t(y) * m.width;
        for (int32_t x = 0; x < m.width; ++x) {
            const uint32_t c = cover[x];
            if (c == 255) continue;
            if (c == 0) {
                out[x] = 0;
                continue;
            }
            const uint32_t p = out[x];
            uint32_t r = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                // Division by 255 without a divide: channel 200 at cover 128 gives t = 25728, then
                // (25728 + 100) >> 8 = 100.
                const uint32_t t = ((p >> shift) & 255u) * c + 128u;
                r |= ((t + (t >> 8)) >> 8) << shift;  // round(channel * c / 255)
            }
            out[x] = r;
        }
    }
}

void downsample_rows_xrgb(const packedcolor* frame, int32_t k, int32_t width, int32_t y_begin, int32_t y_end,
                          bool saturate, uint32_t* pixels) {
    const int64_t stride = int64_t(k) * width + 1;
    // The sum of a block whose channels are all 127, which must come out as 255.
    const uint32_t whole = 127u * uint32_t(k) * uint32_t(k);
    std::vector<uint32_t> sums(size_t(width) * 3);
    for (int32_t y = y_begin; y < y_end; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int32_t j = 0; j < k; ++j) {
            const packedcolor* row = frame + (int64_t(y) * k + j) * stride;
            for (int32_t x = 0; x < width; ++x) {
                uint32_t* s = &sums[size_t(x) * 3];
                for (int32_t i = 0; i < k; ++i) {
                    const packedcolor c = saturate ? color_saturate(row[x * k + i]) : row[x * k + i];
                    s[0] += c & 127u;
                    s[1] += (c >> 22) & 127u;
                    s[2] += (c >> 11) & 127u;
                }
            }
        }
        uint32_t* out = pixels + int64_t(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t* s = &sums[size_t(x) * 3];
            // Adding half the divisor rounds to nearest: for k = 2, whole is 508 and a sum of 254
            // gives 130048 / 1016 = 128. The product fits 32 bits up to k = 257.
            auto eight = [&](uint32_t sum) { return (2 * sum * 255u + whole) / (2 * whole); };
            out[x] = eight(s[0]) | (eight(s[1]) << 8) | (eight(s[2]) << 16);
        }
    }
}

void xrgb_to_rgb8(const uint32_t* pixels, int64_t count, uint8_t* rgb) {
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        rgb[3 * i + 0] = static_cast<uint8_t>(p >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(p);
    }
}
