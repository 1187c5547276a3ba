#pragma once
// What the ray tracer reads of one frame: the quadrics in camera space, the
// working lights, and the quadrics' coefficients widened to double, two quadrics
// to a record, for the intersection loops. The render sets it up once per frame
// after the scene build; a frame rendered on another thread owns its own copy.
#include <cstdint>

#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"

// Coefficients of quadrics 2k and 2k + 1 side by side (an odd count is padded
// with a quadric that no ray hits). Widening float to double is exact, so
// arithmetic on these gives the same bits as on the floats.
struct alignas(16) quadric_pair {
    double sq2x[2], sq2y[2], sq2z[2];        // 2A, 2B, 2C
    double cross2x[2], cross2y[2], cross2z[2];  // 2D, 2E, 2F
    double crossx[2], crossy[2], crossz[2];  // D, E, F (the gradient's off-diagonal terms)
    double linx[2], liny[2], linz[2];        // G, H, I
    double k2[2];                            // 2J
};

constexpr int quadric_pair_capacity = (quadric_pool_capacity + 2) / 2;

struct trace_scene {
    quadric* quadrics = nullptr;  // the frame's quadrics in pool order
    int32_t count = 0;
    const light* lights = nullptr;  // light_count working lights, camera space
    // Whether a quadric's texture has a fine one (the high look): the shading
    // and the refinement take the designed look's texel without asking each
    // texture when none has.
    bool fine = false;
    quadric_pair pairs[quadric_pair_capacity];
};

// Render set-up, once the quadrics and lights of the frame are final: fills
// the pairs and `fine`. The arrays must outlive the frame's render.
void trace_scene_setup(trace_scene& s, quadric* quadrics, int32_t count, const light* lights);

// Identity of a quadric within its frame: its index plus one, so distinct and
// never 0.
inline int32_t quadric_id(const trace_scene& s, const quadric* q) {
    return static_cast<int32_t>(q - s.quadrics) + 1;
}
