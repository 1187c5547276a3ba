// Refinement by bisection and the half-pixel anti-aliasing pass.
#include "engine/sampler/refine_pass.h"

#include "engine/raytrace/batch_shading.h"
#include "engine/sampler/trace_sample.h"
#include "engine/texture/texture.h"

namespace {

// Row-major table of i = i0, i0 + si, ... <= i1 and j = j0, j0 + sj, ... <= j1;
// xo = (i + ishift) * dx + x0 with ishift 0 or 0.5. Positions outside the block
// (i > 4 or j > 8) have no entry, and steps below 1 give an empty table.
position_table build_table(const framegrid& g, int32_t i0, int32_t j0, int32_t i1, int32_t j1, int32_t si,
                           int32_t sj, double ishift) {
    position_table t;
    if (si < 1 || sj < 1 || i0 < 0 || j0 < 0) return t;
    for (int32_t j = j0; j <= j1 && j <= 8; j += sj) {
        const float yo = static_cast<float>(static_cast<double>(j) * g.dy + g.y0);
        for (int32_t i = i0; i <= i1 && i <= 4; i += si) {
            const float xo = static_cast<float>((i + ishift) * g.dx + g.x0);
            t.entry[t.count++] = {j * g.grid_w + i, xo, yo, static_cast<int8_t>(i), static_cast<int8_t>(j)};
        }
    }
    return t;
}

const position_table& cached_table(position_cache& cache, const framegrid& g, int32_t i0, int32_t j0, int32_t i1,
                                   int32_t j1, int32_t si, int32_t sj, double ishift) {
    const position_cache::key k = {i0, j0, i1, j1, si, sj, g.grid_w, g.dx, g.x0, g.dy, g.y0, ishift};
    for (int i = 0; i < cache.used; ++i)
        if (cache.keys[i] == k) return cache.tables[i];
    const int slot = cache.next;
    cache.next = (cache.next + 1) % position_cache::slots;
    if (cache.used < position_cache::slots) ++cache.used;
    cache.keys[slot] = k;
    cache.tables[slot] = build_table(g, i0, j0, i1, j1, si, sj, ishift);
    return cache.tables[slot];
}

// Ray direction of a table entry in the block at (bx, by).
struct block_ray {
    int32_t base;     // flat index of the block origin
    float bxf, byf;   // bx * dx, by * dy
};

inline block_ray ray_of(const framegrid& g, block_origin o) {
    return {o.y * g.grid_w + o.x, static_cast<float>(static_cast<double>(o.x) * g.dx),
            static_cast<float>(static_cast<double>(o.y) * g.dy)};
}

inline int32_t mean_up(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) + 1u) >> 1;
}

inline bool block_listed(const frame_sampler& fs, int32_t x, int32_t y) {
    const framegrid& g = fs.grid;
    if (x < 0 || x >= g.width || y < 0 || y >= g.height) return false;
    return fs.listed[(y / 8) * block_columns(g) + x / 4] != 0;
}

// Whether a listed block of the band below visits position (px, py) on the
// band's bottom edge in the half-pixel pass. That visit comes later in list
// order than any of this band's, and the sample of the later visit is the one
// kept: its ray differs from this band's by the rounding of the block origin's
// part (by * dy + j * dy for another by and j), so the band leaves such
// positions to the band below.
inline bool visited_by_band_below(const frame_sampler& fs, const sampler_band& b, int32_t px, int32_t py) {
    if (py != b.y_end || py >= fs.grid.height) return false;
    if (block_listed(fs, px & ~3, py)) return true;
    return px % 4 == 0 && block_listed(fs, px - 4, py);
}

// A traced primary that missed: its word is 0 unless a filled block wrote it.
inline void missed_word(frame_sampler& fs, int32_t p) {
    const framegrid& g = fs.grid;
    const int32_t c = p % g.grid_w, r = p / g.grid_w;
    if (c == g.width || r == g.height || block_listed(fs, c & ~3, r & ~7)) fs.frame[p] = 0;
}

}  // namespace

void refine_pass(frame_sampler& fs, sampler_band& b, sampler_worker& w, const block_origin* begin,
                 const block_origin* end, const refine_step& st) {
    const framegrid& g = fs.grid;
    const position_table& table = cached_table(w.tables, g, st.i0, st.j0, st.i1, st.j1, st.si, st.sj, 0.0);
    const int32_t d = st.nj * g.grid_w + st.ni;
    packedcolor* frame = fs.frame;
    samplenode** grid = fs.sample_grid.get();

    for (const block_origin* o = begin; o != end; ++o) {
        const block_ray br = ray_of(g, *o);
        for (int e = 0; e < table.count; ++e) {
            const block_position& bp = table.entry[e];
            const int32_t p = br.base + bp.offset;
            if (grid[p]) continue;

            samplenode& s = *take_sample(b);
            grid[p] = &s;
            s.dirx = static_cast<float>(static_cast<double>(br.bxf) + bp.xo);
            s.diry = static_cast<float>(static_cast<double>(br.byf) + bp.yo);
            s.pixel = p;
            s.dist = 0.0f;

            const samplenode& a = *grid[p - d];
            const samplenode& bn = *grid[p + d];
            if (a.ident != bn.ident) {
                w.to_trace.push_back(&s);
            } else if (!a.hitquad) {
                s.hitquad = nullptr;
                s.ident = 0;
                s.litr = s.litg = s.litb = 0;
                s.texu = s.texv = 0;
                s.tex = nullptr;
                s.color = 0;
                frame[p] = 0;
            } else {
                s.hitquad = a.hitquad;
                s.tex = a.tex;
                s.ident = a.ident;
                s.texu = mean_up(a.texu, bn.texu);
                s.texv = mean_up(a.texv, bn.texv);
                s.litr = mean_up(a.litr, bn.litr);
                s.litg = mean_up(a.litg, bn.litg);
                s.litb = mean_up(a.litb, bn.litb);
                const uint32_t u = static_cast<uint32_t>(s.texu), v = static_cast<uint32_t>(s.texv);
                const uint32_t t = s.tex->texel[((v >> 16) & 255u) * 256u + ((u >> 16) & 255u)];
                s.color = lit_texel(t, s.litr, s.litg, s.litb, 768);
                frame[p] = s.color;
            }
        }
    }

    // What to trace depends only on earlier passes, so the rays go together,
    // back to back.
    trace_taken(b, w);
    for (const samplenode* s : w.to_trace)
        if (!s->hitquad) missed_word(fs, s->pixel);
    w.to_trace.clear();
    shade_samples(w.ts, w.heads);
}

void halfpixel_pass(frame_sampler& fs, sampler_band& b, sampler_worker& w, const block_origin* begin,
                    const block_origin* end, int32_t a, int32_t bb, samplenode* first, int32_t room) {
    const framegrid& g = fs.grid;
    const position_table& table = cached_table(w.tables, g, 0, 0, a, bb, 1, 1, 0.5);
    packedcolor* frame = fs.frame;
    samplenode** grid = fs.sample_grid.get();
    samplenode** half = fs.halfpixel_grid.get();
    samplenode* const limit = first + room;
    const bool shares_bottom = b.y_end < g.height;

    for (const block_origin* o = begin; o != end; ++o) {
        const block_ray br = ray_of(g, *o);
        for (int e = 0; e < table.count; ++e) {
            const block_position& bp = table.entry[e];
            const int32_t p = br.base + bp.offset;
            const samplenode* c = grid[p];
            const samplenode* r = grid[p + 1];
            const bool below = shares_bottom && visited_by_band_below(fs, b, o->x + bp.i, o->y + bp.j);
            if (r && r->hitquad == c->hitquad) {
                if (!below) half[p] = nullptr;
                continue;
            }
            ++b.half_demand;
            if (below) continue;
            if (b.pool_next == limit) {
                // Out of room: keep a sample an earlier visit of this position
                // made in this call, otherwise go without one.
                samplenode* h = half[p];
                if (!(h && h >= first && h < b.pool_next && h->pixel == p)) half[p] = nullptr;
                continue;
            }
            samplenode& h = *take_sample(b);
            h.dirx = static_cast<float>(static_cast<double>(br.bxf) + bp.xo);
            h.diry = static_cast<float>(static_cast<double>(br.byf) + bp.yo);
            h.pixel = p;
            h.dist = 0.0f;
            half[p] = &h;
            w.to_trace.push_back(&h);
        }
    }

    trace_taken(b, w);
    shade_samples(w.ts, w.heads);

    // The averages, at every visit that took a sample (a position still
    // holding one was given one by such a visit): the sample of the last
    // visit, twice where two visits took one.
    for (const samplenode* taken : w.to_trace) {
        const int32_t p = taken->pixel;
        if (const samplenode* h = half[p]) frame[p] = color_avg(grid[p]->color, h->color);
    }
    w.to_trace.clear();
}
