// Refinement by bisection and the half-pixel anti-aliasing pass.
#include "engine/sampler/refine_pass.h"

#include "engine/raytrace/batch_shading.h"
#include "engine/raytrace/tracestate.h"
#include "engine/sampler/framegrid.h"
#include "engine/sampler/trace_sample.h"
#include "engine/texture/texture.h"

namespace {

// One sub-position of a block, relative to the block origin.
struct blockposition {
    int32_t offset;  // j * grid_w + i
    float xo, yo;    // ray direction without the block origin
};

// The largest table: every position (i, j), i = 0..4, j = 0..8, of a block and
// its right and bottom edges.
constexpr int max_block_positions = 5 * 9;

struct positiontable {
    blockposition entry[max_block_positions];
    int count = 0;
};

// Row-major table of i = i0, i0 + si, ... <= i1 and j = j0, j0 + sj, ... <= j1;
// xo = (i + ishift) * dx + x0 with ishift 0 or 0.5. Positions outside the block
// (i > 4 or j > 8) have no entry, and steps below 1 give an empty table.
positiontable build_table(int32_t i0, int32_t j0, int32_t i1, int32_t j1, int32_t si, int32_t sj,
                          double ishift) {
    const framegrid& g = frame_grid;
    positiontable t;
    if (si < 1 || sj < 1 || i0 < 0 || j0 < 0) return t;
    for (int32_t j = j0; j <= j1 && j <= 8; j += sj) {
        const float yo = static_cast<float>(static_cast<double>(j) * g.dy + g.y0);
        for (int32_t i = i0; i <= i1 && i <= 4; i += si) {
            const float xo = static_cast<float>((i + ishift) * g.dx + g.x0);
            t.entry[t.count++] = {j * g.grid_w + i, xo, yo};
        }
    }
    return t;
}

// Ray direction of a table entry in the block at (bx, by).
struct blockray {
    int32_t base;     // flat index of the block origin
    float bxf, byf;   // bx * dx, by * dy
};

inline blockray block_ray(blockorigin o) {
    const framegrid& g = frame_grid;
    return {o.y * g.grid_w + o.x, static_cast<float>(static_cast<double>(o.x) * g.dx),
            static_cast<float>(static_cast<double>(o.y) * g.dy)};
}

inline int32_t mean_up(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) + 1u) >> 1;
}

}  // namespace

void refine_pass(int32_t i0, int32_t j0, int32_t i1, int32_t j1, int32_t si, int32_t sj, int32_t ni,
                 int32_t nj) {
    const positiontable table = build_table(i0, j0, i1, j1, si, sj, 0.0);
    const int32_t d = nj * frame_grid.grid_w + ni;
    packedcolor* frame = trace_state.frame;

    for (const blockorigin* o = refine_list.get(); o != refine_end; ++o) {
        const blockray br = block_ray(*o);
        for (int e = 0; e < table.count; ++e) {
            const blockposition& bp = table.entry[e];
            const int32_t p = br.base + bp.offset;
            if (sample_grid[p]) continue;

            samplenode& s = *take_sample();
            sample_grid[p] = &s;
            s.dirx = static_cast<float>(static_cast<double>(br.bxf) + bp.xo);
            s.diry = static_cast<float>(static_cast<double>(br.byf) + bp.yo);
            s.pixel = p;
            s.dist = 0.0f;

            const samplenode& a = *sample_grid[p - d];
            const samplenode& b = *sample_grid[p + d];
            if (a.ident != b.ident) {
                trace_taken(s);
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
                s.texu = mean_up(a.texu, b.texu);
                s.texv = mean_up(a.texv, b.texv);
                s.litr = mean_up(a.litr, b.litr);
                s.litg = mean_up(a.litg, b.litg);
                s.litb = mean_up(a.litb, b.litb);
                const uint32_t u = static_cast<uint32_t>(s.texu), v = static_cast<uint32_t>(s.texv);
                const uint32_t t = s.tex->texel[((v >> 16) & 255u) * 256u + ((u >> 16) & 255u)];
                s.color = lit_texel(t, s.litr, s.litg, s.litb, 768);
                frame[p] = s.color;
            }
        }
    }

    shade_samples();
}

void halfpixel_pass(int32_t a, int32_t b) {
    const positiontable table = build_table(0, 0, a, b, 1, 1, 0.5);
    packedcolor* frame = trace_state.frame;
    // Room for half-pixel samples: the primaries taken so far plus those that
    // later passes may still take never exceed grid_w * grid_h, so this many
    // entries past the current cursor are always free to spare.
    samplenode* const first = pool_next;
    samplenode* const limit = first + (pool_capacity - frame_grid.grid_w * frame_grid.grid_h);

    for (const blockorigin* o = refine_list.get(); o != refine_end; ++o) {
        const blockray br = block_ray(*o);
        for (int e = 0; e < table.count; ++e) {
            const blockposition& bp = table.entry[e];
            const int32_t p = br.base + bp.offset;
            const samplenode* c = sample_grid[p];
            const samplenode* r = sample_grid[p + 1];
            if (r && r->hitquad == c->hitquad) {
                halfpixel_grid[p] = nullptr;
                continue;
            }
            if (pool_next == limit) {
                // Out of room: keep a sample an earlier visit of this position
                // made in this call, otherwise go without one.
                samplenode* h = halfpixel_grid[p];
                if (!(h && h >= first && h < pool_next && h->pixel == p)) halfpixel_grid[p] = nullptr;
                continue;
            }
            samplenode& h = *take_sample();
            h.dirx = static_cast<float>(static_cast<double>(br.bxf) + bp.xo);
            h.diry = static_cast<float>(static_cast<double>(br.byf) + bp.yo);
            h.pixel = p;
            h.dist = 0.0f;
            halfpixel_grid[p] = &h;
            trace_taken(h);
        }
    }

    shade_samples();

    for (const blockorigin* o = refine_list.get(); o != refine_end; ++o) {
        const int32_t base = o->y * frame_grid.grid_w + o->x;
        for (int e = 0; e < table.count; ++e) {
            const int32_t p = base + table.entry[e].offset;
            if (const samplenode* h = halfpixel_grid[p]) frame[p] = color_avg(sample_grid[p]->color, h->color);
        }
    }
}
