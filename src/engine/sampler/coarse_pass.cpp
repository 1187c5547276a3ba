// Coarse tracing, brightness measure and block classification.
#include "engine/sampler/coarse_pass.h"

#include <cmath>

#include "engine/raytrace/batch_shading.h"
#include "engine/sampler/block_fill.h"
#include "engine/sampler/framegrid.h"
#include "engine/sampler/trace_sample.h"
#include "engine/scene/scene.h"

void coarse_pass(int32_t cs, int32_t rs) {
    const framegrid& g = frame_grid;

    for (int32_t r = 0; r < g.grid_h; r += rs) {
        const float y = static_cast<float>(static_cast<double>(r) * g.dy + g.y0);
        for (int32_t c = 0; c < g.grid_w; c += cs) {
            const int32_t p = r * g.grid_w + c;
            const float x = static_cast<float>(static_cast<double>(c) * g.dx + g.x0);
            sample_grid[p] = trace_sample(p, x, y);
        }
    }

    shade_samples();

    float sum = 0.0f;
    int32_t n = 0;
    for (int32_t r = 0; r < g.grid_h; r += rs) {
        for (int32_t c = 0; c < g.grid_w; c += cs) {
            const samplenode& s = *sample_grid[r * g.grid_w + c];
            const double lr = s.litr, lg = s.litg, lb = s.litb;
            sum = static_cast<float>(sum + (lr * lr * lr * lr + lg * lg * lg * lg + lb * lb * lb * lb));
            ++n;
        }
    }
    measured_brightness = static_cast<float>(std::sqrt(std::sqrt(static_cast<double>(sum) / n)));

    for (int32_t y = 0; y < g.height; y += rs) {
        for (int32_t x = 0; x < g.width; x += cs) {
            const int32_t p = y * g.grid_w + x;
            const samplenode* tl = sample_grid[p];
            const samplenode* tr = sample_grid[p + cs];
            const samplenode* bl = sample_grid[p + rs * g.grid_w];
            const samplenode* br = sample_grid[p + rs * g.grid_w + cs];
            if (tl->ident == br->ident && tl->ident == bl->ident && tl->ident == tr->ident && tl->hitquad) {
                block_fill(x, y);
            } else {
                *refine_end++ = {x, y};
            }
        }
    }
}
