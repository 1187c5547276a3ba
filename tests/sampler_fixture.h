#pragma once
// Small camera-space scenes for the sampler's tests and benchmark, placed
// straight into quadric_pool in front of the eye, and a brute-force renderer
// (one primary ray per pixel, the same shading and final filter) to hold the
// adaptive sampler against.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/raytrace/batch_shading.h"
#include "engine/raytrace/intersect.h"
#include "engine/raytrace/tracestate.h"
#include "engine/sampler/final_filter.h"
#include "engine/sampler/framegrid.h"
#include "engine/scene/connector.h"
#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"
#include "engine/texture/texture.h"

namespace fixture {

inline texture flat_texture;     // every texel 100
inline texture column_texture;   // texel (u, v) = u
inline texture checker_texture;  // 16 x 16 squares of 40 and 200

inline void make_textures() {
    for (int v = 0; v < 256; ++v) {
        for (int u = 0; u < 256; ++u) {
            flat_texture.texel[v * 256 + u] = 100;
            column_texture.texel[v * 256 + u] = static_cast<uint8_t>(u);
            checker_texture.texel[v * 256 + u] = ((u >> 4) + (v >> 4)) % 2 ? 200 : 40;
        }
    }
}

// Empties the pools and the lights; glow off.
inline void clear_scene() {
    make_textures();
    reset_pools();
    for (light& l : working_lights) l = {};
    glow_mode = 0;
}

inline void set_light(int i, vec3 position, int32_t r, int32_t g, int32_t b) {
    working_lights[i] = {position, {r, g, b}};
}

// Appends a quadric with the given coefficients; lit by ambient only until a
// light_mask is set; texture mapped by (u, v) = (x, y) * scale texels.
inline quadric& add_quadric(vec3 sq, vec3 cross, vec3 lin, float k, const texture& tex, int32_t ambient,
                            float scale = 65536.0f * 16) {
    quadric& q = *quadric_pool_end;
    q = {};
    q.sq = sq;
    q.cross = cross;
    q.lin = lin;
    q.k = k;
    quadric_derive(q);
    q.texture = &tex;
    q.tex_u = {{scale, 0, 0}, 0};
    q.tex_v = {{0, scale, 0}, 0};
    q.ambient[0] = q.ambient[1] = q.ambient[2] = ambient;
    advance_quadric_pool();
    return q;
}

// The plane z = d facing the eye, as the quadric d^2 - z^2 (its near sheet is
// the plane; the sheet z = -d lies behind the eye).
inline quadric& add_plane(float d, const texture& tex, int32_t ambient, float scale = 65536.0f * 16) {
    return add_quadric({0, 0, -1}, {0, 0, 0}, {0, 0, 0}, d * d, tex, ambient, scale);
}

inline quadric& add_sphere(vec3 c, float radius, const texture& tex, int32_t ambient) {
    return add_quadric({1, 1, 1}, {0, 0, 0}, {-2 * c.x, -2 * c.y, -2 * c.z},
                       c.x * c.x + c.y * c.y + c.z * c.z - radius * radius, tex, ambient);
}

// Restricts q to n . p + d <= 0 (appends one clip plane; q must be the last
// quadric added and own the planes added since it was made).
inline void clip(quadric& q, vec3 n, float d) {
    if (!q.clip_begin) q.clip_begin = q.clip_end = clipplane_pool_end;
    *clipplane_pool_end = {n, d};
    advance_clipplane_pool();
    q.clip_end = clipplane_pool_end;
}

// A lit, checker-textured floor plane only.
inline void scene_plane() {
    clear_scene();
    quadric& floor = add_plane(20.0f, checker_texture, 200);
    floor.light_mask = 1;
    set_light(0, {0, 0, 5}, 3000, 2500, 2000);
}

// Spheres in front of a lit plane.
inline void scene_spheres() {
    scene_plane();
    for (int i = 0; i < 5; ++i) {
        quadric& s = add_sphere({-6.0f + 3.0f * i, 0.5f * i - 1.0f, 12.0f + i}, 1.2f, checker_texture, 150);
        s.light_mask = 1;
    }
}

// Five unit spheres on a ring, every pair joined by a connector, before the lit
// plane: many quadrics with clip planes, like the busiest scenes of the show.
inline void scene_connected() {
    scene_plane();
    static const material skin = {&checker_texture, {{65536.0f * 16, 0, 0}, 0}, {{0, 65536.0f * 16, 0}, 0}, 0,
                                  {150, 150, 150}, 1};
    vec3 centre[5];
    for (int i = 0; i < 5; ++i) {
        const double a = i * 2 * 3.14159265358979 / 5;
        centre[i] = {static_cast<float>(2.2 * std::cos(a)), static_cast<float>(2.2 * std::sin(a)), 11.0f};
    }
    for (int i = 0; i < 5; ++i) {
        quadric& s = add_sphere(centre[i], 1.0f, checker_texture, 150);
        s.light_mask = 1;
    }
    for (int i = 0; i < 5; ++i) {
        for (int j = i + 1; j < 5; ++j) {
            material_apply(&skin);
            connector_build(centre[i], centre[j], 5.0f);
        }
    }
}

// A pure mirror (no colour of its own) filling the view, showing a checkered
// wall and a sphere behind the eye, and a reflective sphere in front. Inside a
// filled block of a mirror the sampler re-textures the reflected surface, which
// is why a mirror has no own colour to lose there.
inline void scene_mirror() {
    clear_scene();
    quadric& mirror = add_plane(20.0f, flat_texture, 0);
    clip(mirror, {0, 0, -1}, 0);  // the sheet z = 20 only
    mirror.reflective = 1;
    quadric& wall = add_plane(10.0f, checker_texture, 300);
    clip(wall, {0, 0, 1}, 0);     // the sheet z = -10 only, behind the eye
    add_sphere({0, 0, -5}, 2.0f, checker_texture, 900);
    quadric& front = add_sphere({3, -1, 10}, 1.5f, checker_texture, 200);
    front.reflective = 1;
    front.light_mask = 1;
    set_light(0, {0, 5, 0}, 8000, 8000, 8000);
}

// Brute force: one primary ray per pixel (column c, row r along
// (c*dx + x0, r*dy + y0, 1)), one batch shading, the same final filter.
inline void brute_force_render(packedcolor* frame, int32_t width, int32_t height, int32_t depth, float fov) {
    static std::vector<samplenode> samples;
    samples.resize(static_cast<size_t>(width) * height);
    trace_state.frame = frame;
    trace_state.max_depth = static_cast<float>(depth);
    framegrid_setup(width, height, fov);
    for (quadric* q = quadric_pool; q != quadric_pool_end; ++q) q->samples = nullptr;
    const framegrid& g = frame_grid;
    for (int32_t r = 0; r < height; ++r) {
        const float y = static_cast<float>(static_cast<double>(r) * g.dy + g.y0);
        for (int32_t c = 0; c < width; ++c) {
            samplenode& s = samples[static_cast<size_t>(r) * width + c];
            s.dirx = static_cast<float>(static_cast<double>(c) * g.dx + g.x0);
            s.diry = y;
            s.pixel = r * g.grid_w + c;
            trace_state.prim_x = s.dirx;
            trace_state.prim_y = s.diry;
            trace_primary(s);
            if (s.hitquad) {
                s.link = s.hitquad->samples;
                s.hitquad->samples = &s;
            } else {
                s.color = 0;
                frame[s.pixel] = 0;
            }
        }
    }
    shade_samples();
    final_filter();
}

}  // namespace fixture
