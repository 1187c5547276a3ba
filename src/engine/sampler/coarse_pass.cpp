// Coarse tracing, brightness measure and block classification.
#include "engine/sampler/coarse_pass.h"

#include <algorithm>
#include <cmath>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <array>
#include <bit>
#include <cstring>

#include "engine/raytrace/batch_shading.h"
#include "engine/sampler/block_fill.h"
#include "engine/sampler/trace_sample.h"
#include "engine/scene/scene.h"
#include "engine/support/cpu_features.h"

// Rows step by rs from b.y_begin itself, so b.y_begin must be a multiple of rs for the samples to
// land where classification looks for them. The worker's to_trace list must be empty on entry,
// since new samples are appended to it and the whole list is traced.
void coarse_trace(frame_sampler& fs, sampler_band& b, sampler_worker& w, int32_t cs, int32_t rs) {
    const framegrid& g = fs.grid;
    // Clamped to grid_h, whereas coarse_classify stops at height: the corner row under the last
    // blocks has to be traced although no block starts there.
    const int32_t end = std::min(b.y_end, g.grid_h);
    // Every row has the same column directions.
    std::vector<float>& xs = w.column_x;
    xs.clear();
    // Computed from c in double and rounded once, so no error builds up from column to column.
    for (int32_t c = 0; c < g.grid_w; c += cs) xs.push_back(static_cast<float>(static_cast<double>(c) * g.dx + g.x0));
    for (int32_t r = b.y_begin; r < end; r += rs) {
        const float y = static_cast<float>(static_cast<double>(r) * g.dy + g.y0);
        for (int32_t c = 0, i = 0; c < g.grid_w; c += cs, ++i) {
            const int32_t p = r * g.grid_w + c;
            const float x = xs[i];
            samplenode* s = take_sample(b);
            s->dirx = x;
            s->diry = y;
            s->pixel = p;
            fs.sample_grid[p] = s;
            w.to_trace.push_back(s);
        }
    }
    trace_taken(b, w, fs.frame);
    // Emptied so that the worker's next band does not trace these samples again.
    w.to_trace.clear();
}

// r^4 + g^4 + b^4 of light levels, in double, left to right.
double level_powers(const int32_t lit[3]) {
    const double lr = lit[0], lg = lit[1], lb = lit[2];
    // The product groups as ((x x) x) x, and fourth4 repeats that grouping; another one could
    // round differently and make the scalar and vector results disagree.
    return lr * lr * lr * lr + lg * lg * lg * lg + lb * lb * lb * lb;
}

static inline double fourth_powers(const samplenode& s) {
    const int32_t lit[3] = {s.litr, s.litg, s.litb};
    return level_powers(lit);
}

// Both divisions round up because row 0 and column 0 count too: grid_h = 17 has coarse rows 0, 8
// and 16, and (17 + 7) / 8 = 3.
int64_t coarse_power_count(const framegrid& g) {
    return static_cast<int64_t>((g.grid_h + 7) / 8) * ((g.grid_w + 3) / 4);
}

// With grid_w = 9 there are 3 coarse columns, so pixel 76 is row 8, column 4 and gives 1 * 3 + 1 =
// 4. A pixel between coarse positions gets the index of the block that contains it.
int64_t coarse_power_index(const framegrid& g, int32_t pixel) {
    const int32_t r = pixel / g.grid_w, c = pixel % g.grid_w;
    return static_cast<int64_t>(r / 8) * ((g.grid_w + 3) / 4) + c / 4;
}

void coarse_powers(const frame_sampler& fs, const sampler_band& b, double* powers) {
    const framegrid& g = fs.grid;
    const int32_t columns = (g.grid_w + 3) / 4;
    const int32_t end = std::min(b.y_end, g.grid_h);
    for (int32_t r = b.y_begin; r < end; r += 8) {
        // The index counts from the top of the grid, not of the band, so bands starting on
        // multiples of 8 write separate parts of one shared array.
        double* out = powers + static_cast<int64_t>(r / 8) * columns;
        for (int32_t c = 0, i = 0; c < g.grid_w; c += 4, ++i) out[i] = fourth_powers(*fs.sample_grid[r * g.grid_w + c]);
    }
}

// Parts must be chained in index order, each starting from the previous result; separately summed
// parts would round differently. For example, 16777216 plus 1 rounds back to 16777216 in float, so
// two such terms added singly vanish, while their sum 2 would give 16777218.
float coarse_power_sum(float sum, const double* powers, int64_t begin, int64_t end) {
    // A term of 0 (a miss, or no light) leaves the float sum as it is; the
    // others follow one another, each sum rounded to float.
    for (int64_t i = begin; i < end; ++i)
        if (powers[i] != 0.0) sum = static_cast<float>(sum + powers[i]);
    return sum;
}

// The count must be above 0, as 0 / 0 would give NaN. If every sample has r = g = b = 100, the
// mean is 3e8 and the result about 131.6, not 100, because the three channels are added and not
// averaged.
float coarse_brightness_of(float sum, int64_t count) {
    return static_cast<float>(std::sqrt(std::sqrt(static_cast<double>(sum) / count)));
}

float coarse_brightness(const double* powers, int64_t count) {
    return coarse_brightness_of(coarse_power_sum(0.0f, powers, 0, count), count);
}

// Reads the samples directly and works for any steps. It also adds the zero terms that
// coarse_power_sum skips, which leaves the sum unchanged, so steps 4 and 8 give the same result as
// the two-step form.
float coarse_brightness(const frame_sampler& fs, int32_t cs, int32_t rs) {
    const framegrid& g = fs.grid;
    float sum = 0.0f;
    int32_t n = 0;
    for (int32_t r = 0; r < g.grid_h; r += rs) {
        for (int32_t c = 0; c < g.grid_w; c += cs) {
            sum = static_cast<float>(sum + fourth_powers(*fs.sample_grid[r * g.grid_w + c]));
            ++n;
        }
    }
    return static_cast<float>(std::sqrt(std::sqrt(static_cast<double>(sum) / n)));
}

namespace {

#if defined(__x86_64__)
// The target attribute lets these helpers use AVX2 while the rest of the file is built without it;
// they may be called only from functions with the same target.
#define AVX2 __attribute__((target("avx2"), always_inline)) inline
// ((x x) x) x of four levels from p on, in double.
AVX2 __m256d fourth4(const int32_t* p) {
    const __m256d x = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(x, x), x), x);
}
#undef AVX2
// row_powers four samples at a time, one to a lane.
__attribute__((target("avx2"))) int32_t row_powers_avx2(const int32_t* r, const int32_t* g, const int32_t* b,
                                                         int32_t n, double* out) {
    int32_t c = 0;
    for (; c + 4 <= n; c += 4)
        _mm256_storeu_pd(out + c, _mm256_add_pd(_mm256_add_pd(fourth4(r + c), fourth4(g + c)), fourth4(b + c)));
    // The first sample not done: n = 10 handles 0 to 7 and returns 8, leaving the last two to the
    // scalar loop of row_powers.
    return c;
}
#endif

// level_powers of the samples of a coarse row, from its light level rows.
void row_powers(const int32_t* r, const int32_t* g, const int32_t* b, int32_t n, double* out,
                [[maybe_unused]] bool wide) {
    int32_t c = 0;
#if defined(__x86_64__)
    if (wide && cpu_has_avx2()) c = row_powers_avx2(r, g, b, n, out);
#endif
    for (; c < n; ++c) {
        const int32_t lit[3] = {r[c], g[c], b[c]};
        out[c] = level_powers(lit);
    }
}

}  // namespace

// Turns the samples reached through pointers into plain arrays, one per field, which uniform_eight
// can load four at a time. The pointers at all coarse positions of the band must already be set,
// and the light levels final, since later changes to a sample do not reach the copy.
void coarse_rows_fill(frame_sampler& fs, const sampler_band& b, double* powers) {
    const framegrid& g = fs.grid;
    coarse_rows& cr = fs.coarse;
    const int32_t columns = (g.grid_w + 3) / 4;
    const int32_t end = std::min(b.y_end, g.grid_h);
    samplenode* const* grid = fs.sample_grid.get();
    for (int32_t r = b.y_begin; r < end; r += 8) {
        const int32_t k = r / 8;
        int32_t* ident = cr.row(coarse_rows::ident, k);
        int32_t* hit = cr.row(coarse_rows::hit, k);
        int32_t* texu = cr.row(coarse_rows::texu, k);
        int32_t* texv = cr.row(coarse_rows::texv, k);
        int32_t* litr = cr.row(coarse_rows::litr, k);
        int32_t* litg = cr.row(coarse_rows::litg, k);
        int32_t* litb = cr.row(coarse_rows::litb, k);
        int32_t* color = cr.row(coarse_rows::color, k);
        const texture** tex = cr.tex.get() + int64_t(k) * cr.stride;
        double* out = powers ? powers + static_cast<int64_t>(k) * columns : nullptr;
        samplenode* const* at = grid + r * g.grid_w;
        for (int32_t c = 0; c < columns; ++c) {
            const samplenode& s = *at[4 * c];
            ident[c] = s.ident;
            // All ones rather than 1, so that the value can be ANDed directly with the lane masks
            // of the vector comparison.
            hit[c] = s.hitquad ? -1 : 0;
            texu[c] = s.texu;
            texv[c] = s.texv;
            litr[c] = s.litr;
            litg[c] = s.litg;
            litb[c] = s.litb;
            color[c] = static_cast<int32_t>(s.color);
            tex[c] = s.tex;
        }
        if (out) row_powers(litr, litg, litb, columns, out, fs.wide);
    }
}

namespace {

// Which of the blocks x .. x + 7 of block row k are uniform (bit j: block
// x + j), from the coarse rows k and k + 1; none past the last block.
uint32_t uniform_eight(const coarse_rows& cr, int32_t k, int32_t x, int32_t columns) {
    // Blocks share corners, so the right corners are the same row read one word further on. The
    // ident rows must be readable up to x + 8 even when fewer blocks remain; results from beyond
    // the last block are masked off at the end.
    const int32_t* id0 = cr.row(coarse_rows::ident, k) + x;
    const int32_t* id1 = cr.row(coarse_rows::ident, k + 1) + x;
    const int32_t* hit = cr.row(coarse_rows::hit, k) + x;
    uint32_t m = 0;
#if defined(__SSE2__)
    auto ld = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (int h = 0; h < 8; h += 4) {
        const __m128i tl = ld(id0 + h), tr = ld(id0 + h + 1), bl = ld(id1 + h), br = ld(id1 + h + 1);
        const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(tl, tr), _mm_cmpeq_epi32(tl, bl)),
                                           _mm_and_si128(_mm_cmpeq_epi32(tl, br), ld(hit + h)));
        // Takes the top bit of each lane, giving four bits; the second half is shifted up to bits
        // 4 to 7.
        m |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(same))) << h;
    }
#else
    for (int h = 0; h < 8; ++h) {
        const bool same = id0[h] == id0[h + 1] && id0[h] == id1[h] && id0[h] == id1[h + 1] && hit[h];
        m |= static_cast<uint32_t>(same) << h;
    }
#endif
    // With 3 blocks left the mask is 0b111. The test is also needed for the shift, which is
    // undefined for 32 or more remaining blocks.
    if (columns - x < 8) m &= (1u << (columns - x)) - 1;
    return m;
}

// The `listed` bytes of eight blocks from their uniform bits (bit j: byte j).
static_assert(std::endian::native == std::endian::little, "byte j of the word is block j's");
// A uniform block gets byte 0 and any other byte 1: m = 0b101 gives 0x0101010101000100, with bytes
// 0 and 2 clear.
constexpr std::array<uint64_t, 256> listed_byte_table() {
    std::array<uint64_t, 256> t{};
    for (uint32_t m = 0; m < 256; ++m)
        for (int j = 0; j < 8; ++j)
            if (!((m >> j) & 1u)) t[m] |= uint64_t(1) << (8 * j);
    return t;
}
constexpr std::array<uint64_t, 256> listed_bytes = listed_byte_table();

}  // namespace

void coarse_classify(frame_sampler& fs, sampler_band& b, int32_t cs, int32_t rs) {
    const framegrid& g = fs.grid;
    if (cs == 4 && rs == 8) {
        // The 4 x 8 blocks from the coarse rows, eight at a time.
        const int32_t columns = block_columns(g);
        const int32_t end = std::min(b.y_end, g.height);
        // Must stay a multiple of 8: the inner loop takes whole groups of eight, and a group
        // crossing into the next chunk would be handled twice and could overrun `filled`.
        constexpr int32_t chunk = 256;  // block columns at a time
        int32_t filled[chunk];
        for (int32_t y = b.y_begin; y < end; y += 8) {
            uint8_t* listed = fs.listed.get() + (y / 8) * columns;
            for (int32_t x0 = 0; x0 < columns; x0 += chunk) {
                int32_t n = 0;
                for (int32_t x = x0; x < std::min(columns, x0 + chunk); x += 8) {
                    const uint32_t m = uniform_eight(fs.coarse, y / 8, x, columns);
                    const int32_t count = std::min(8, columns - x);
                    if (count == 8) {
                        // Writes eight flags at once, so it is used only for a full group; in a
                        // shorter last group it would spill into the flags of the next block row.
                        std::memcpy(listed + x, &listed_bytes[m], 8);
                    } else {
                        for (int32_t j = 0; j < count; ++j) listed[x + j] = !((m >> j) & 1u);
                    }
                    // u &= u - 1 clears the lowest set bit, so blocks come out left to right: x =
                    // 16 with m = 0b1010 adds 17 and 19.
                    for (uint32_t u = m; u != 0; u &= u - 1) filled[n++] = x + std::countr_zero(u);
                    // Inverting m also sets the bits beyond the last block, so they are cut off by
                    // count. Origins are stored in pixels, hence the factor 4. The list behind
                    // b.refine_end needs room for every block of the band.
                    const uint32_t others = ~m & ((1u << count) - 1);
                    for (uint32_t u = others; u != 0; u &= u - 1) *b.refine_end++ = {4 * (x + std::countr_zero(u)), y};
                }
                block_fill_blocks(fs, y, filled, n);
            }
        }
        return;
    }
    // Other steps read the corners straight from sample_grid, without fs.coarse, and leave
    // fs.listed untouched. The corners must have been traced with the same cs and rs, including
    // the row below the band.
    const int32_t end = std::min(b.y_end, g.height);
    for (int32_t y = b.y_begin; y < end; y += rs) {
        for (int32_t x = 0; x < g.width; x += cs) {
            const int32_t p = y * g.grid_w + x;
            const samplenode* tl = fs.sample_grid[p];
            const samplenode* tr = fs.sample_grid[p + cs];
            const samplenode* bl = fs.sample_grid[p + rs * g.grid_w];
            const samplenode* br = fs.sample_grid[p + rs * g.grid_w + cs];
            const bool uniform = corners_uniform(*tl, *tr, *bl, *br);
            if (uniform) {
                block_fill(fs, x, y);
            } else {
                *b.refine_end++ = {x, y};
            }
        }
    }
}
