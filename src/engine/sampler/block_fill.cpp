// Bilinear fill of a uniform 4 x 8 block.
#include "engine/sampler/block_fill.h"

#include "engine/raytrace/tracestate.h"
#include "engine/sampler/framegrid.h"
#include "engine/texture/texture.h"

namespace {

// Texel of a coordinate pair held 64 times larger: bits 22-29 are bits 16-23
// of the 16.16 coordinate.
inline uint32_t texel_at(const texture& t, uint32_t u, uint32_t v) {
    return t.texel[((v >> 22) & 255u) * 256u + ((u >> 22) & 255u)];
}

inline uint32_t channel(uint32_t s, uint32_t light) {
    return ((s * light + 0x18000u) >> 17) & 511u;
}

}  // namespace

void block_fill(int32_t x, int32_t y) {
    const int32_t gw = frame_grid.grid_w;
    const int32_t p0 = y * gw + x;
    const samplenode& tl = *sample_grid[p0];
    const samplenode& tr = *sample_grid[p0 + 4];
    const samplenode& bl = *sample_grid[p0 + 8 * gw];
    const samplenode& br = *sample_grid[p0 + 8 * gw + 4];
    const texture& tex = *tl.tex;

    // Everything in uint32_t: the wrap-around of 32-bit words is intended.
    auto w = [](int32_t v) { return static_cast<uint32_t>(v); };
    uint32_t u_row = w(tl.texu) << 6, v_row = w(tl.texv) << 6;
    uint32_t r_row = w(tl.litr) << 6, g_row = w(tl.litg) << 6, b_row = w(tl.litb) << 6;
    uint32_t du_x = (w(tr.texu) - w(tl.texu)) << 3, dv_x = (w(tr.texv) - w(tl.texv)) << 3;
    const uint32_t du_y = (w(bl.texu) - w(tl.texu)) << 3, dv_y = (w(bl.texv) - w(tl.texv)) << 3;
    const uint32_t du_xy = w(br.texu) - w(bl.texu) - w(tr.texu) + w(tl.texu);
    const uint32_t dv_xy = w(br.texv) - w(bl.texv) - w(tr.texv) + w(tl.texv);
    uint32_t dr_x = (w(tr.litr) - w(tl.litr)) << 4;
    uint32_t dg_x = (w(tr.litg) - w(tl.litg)) << 4;
    uint32_t db_x = (w(tr.litb) - w(tl.litb)) << 4;
    const uint32_t dr_y = (w(bl.litr) - w(tl.litr)) << 3;
    const uint32_t dg_y = (w(bl.litg) - w(tl.litg)) << 3;
    const uint32_t db_y = (w(bl.litb) - w(tl.litb)) << 3;
    const uint32_t dr_xy = (w(br.litr) - w(bl.litr) - w(tr.litr) + w(tl.litr)) << 1;
    const uint32_t dg_xy = (w(br.litg) - w(bl.litg) - w(tr.litg) + w(tl.litg)) << 1;
    const uint32_t db_xy = (w(br.litb) - w(bl.litb) - w(tr.litb) + w(tl.litb)) << 1;

    packedcolor* row = trace_state.frame + p0;
    for (int k = 0; k < 8; ++k, row += gw) {
        uint32_t u = u_row, v = v_row;
        uint32_t r = r_row, g = g_row, b = b_row;
        for (int p = 0; p < 4; ++p) {
            if (p > 0) {
                r += dr_x;
                g += dg_x;
                b += db_x;
            }
            const uint32_t t1 = texel_at(tex, u, v);
            u += du_x;
            v += dv_x;
            const uint32_t t2 = texel_at(tex, u, v);
            u += du_x;
            v += dv_x;
            const uint32_t s = t1 + t2;
            row[p] = channel(s, b) | (channel(s, r) << 11) | (channel(s, g) << 22);
        }
        du_x += du_xy;
        dv_x += dv_xy;
        dr_x += dr_xy;
        dg_x += dg_xy;
        db_x += db_xy;
        u_row += du_y;
        v_row += dv_y;
        r_row += dr_y;
        g_row += dg_y;
        b_row += db_y;
    }
}
