#pragma once
// Small camera-space scenes for the sampler's tests and benchmark, placed
// straight into a frame_scene in front of the eye, the renderer's records to
// render them with as the program does, and a brute-force renderer (one
// primary ray per pixel, the same shading and final filter) to hold the
// adaptive sampler against.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/raytrace/batch_shading.h"
#include "engine/raytrace/intersect.h"
#include "engine/raytrace/trace_scene.h"
#include "engine/raytrace/tracestate.h"
#include "engine/sampler/final_filter.h"
#include "engine/sampler/framegrid.h"
#include "engine/sampler/render_frame.h"
#include "engine/scene/connector.h"
#include "engine/scene/frame_scene.h"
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

// Empties the pools and the lights.
inline void clear_scene(frame_scene& f) {
    make_textures();
    reset_pools(f);
    for (light& l : f.working_lights) l = {};
}

inline void set_light(frame_scene& f, int i, vec3 position, int32_t r, int32_t g, int32_t b) {
    f.working_lights[i] = {position, {r, g, b}};
}

// Appends a quadric with the given coefficients; lit by ambient only until a
// light_mask is set; texture mapped by (u, v) = (x, y) * scale texels.
inline quadric& add_quadric(frame_scene& f, vec3 sq, vec3 cross, vec3 lin, float k, const texture& tex,
                            int32_t ambient, float scale = 65536.0f * 16) {
    quadric& q = *f.quadric_pool_end;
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
    advance_quadric_pool(f);
    return q;
}

// The plane z = d facing the eye, as the quadric d^2 - z^2 (its near sheet is
// the plane; the sheet z = -d lies behind the eye).
inline quadric& add_plane(frame_scene& f, float d, const texture& tex, int32_t ambient,
                          float scale = 65536.0f * 16) {
    return add_quadric(f, {0, 0, -1}, {0, 0, 0}, {0, 0, 0}, d * d, tex, ambient, scale);
}

inline quadric& add_sphere(frame_scene& f, vec3 c, float radius, const texture& tex, int32_t ambient) {
    return add_quadric(f, {1, 1, 1}, {0, 0, 0}, {-2 * c.x, -2 * c.y, -2 * c.z},
                       c.x * c.x + c.y * c.y + c.z * c.z - radius * radius, tex, ambient);
}

// Restricts q to n . p + d <= 0 (appends one clip plane; q must be the last
// quadric added and own the planes added since it was made).
inline void clip(frame_scene& f, quadric& q, vec3 n, float d) {
    if (!q.clip_begin) q.clip_begin = q.clip_end = f.clipplane_pool_end;
    *f.clipplane_pool_end = {n, d};
    advance_clipplane_pool(f);
    q.clip_end = f.clipplane_pool_end;
}

// A lit, checker-textured floor plane only.
inline void scene_plane(frame_scene& f) {
    clear_scene(f);
    quadric& floor = add_plane(f, 20.0f, checker_texture, 200);
    floor.light_mask = 1;
    set_light(f, 0, {0, 0, 5}, 3000, 2500, 2000);
}

// Spheres in front of a lit plane.
inline void scene_spheres(frame_scene& f) {
    scene_plane(f);
    for (int i = 0; i < 5; ++i) {
        quadric& s = add_sphere(f, {-6.0f + 3.0f * i, 0.5f * i - 1.0f, 12.0f + i}, 1.2f, checker_texture, 150);
        s.light_mask = 1;
    }
}

// Five unit spheres on a ring, every pair joined by a connector, before the lit
// plane: many quadrics with clip planes, like the busiest scenes of the show.
inline void scene_connected(frame_scene& f) {
    scene_plane(f);
    static const material skin = {&checker_texture, {{65536.0f * 16, 0, 0}, 0}, {{0, 65536.0f * 16, 0}, 0}, 0,
                                  {150, 150, 150}, 1};
    vec3 centre[5];
    for (int i = 0; i < 5; ++i) {
        const double a = i * 2 * 3.14159265358979 / 5;
        centre[i] = {static_cast<float>(2.2 * std::cos(a)), static_cast<float>(2.2 * std::sin(a)), 11.0f};
    }
    for (int i = 0; i < 5; ++i) {
        quadric& s = add_sphere(f, centre[i], 1.0f, checker_texture, 150);
        s.light_mask = 1;
    }
    for (int i = 0; i < 5; ++i) {
        for (int j = i + 1; j < 5; ++j) {
            material_apply(f, &skin);
            connector_build(f, centre[i], centre[j], 5.0f);
        }
    }
}

// A pure mirror (no colour of its own) filling the view, showing a checkered
// wall and a sphere behind the eye, and a reflective sphere in front. Inside a
// filled block of a mirror the sampler re-textures the reflected surface, which
// is why a mirror has no own colour to lose there.
inline void scene_mirror(frame_scene& f) {
    clear_scene(f);
    quadric& mirror = add_plane(f, 20.0f, flat_texture, 0);
    clip(f, mirror, {0, 0, -1}, 0);  // the sheet z = 20 only
    mirror.reflective = 1;
    quadric& wall = add_plane(f, 10.0f, checker_texture, 300);
    clip(f, wall, {0, 0, 1}, 0);     // the sheet z = -10 only, behind the eye
    add_sphere(f, {0, 0, -5}, 2.0f, checker_texture, 900);
    quadric& front = add_sphere(f, {3, -1, 10}, 1.5f, checker_texture, 200);
    front.reflective = 1;
    front.light_mask = 1;
    set_light(f, 0, {0, 5, 0}, 8000, 8000, 8000);
}

// One frame of a fixture scene, rendered on one thread by the driver the
// program runs (render_frame), with its records kept for the test to look at:
// the scene, its trace scene, the sampler's storage and the worker.
struct frame {
    std::unique_ptr<frame_scene> scene = std::make_unique<frame_scene>();
    std::unique_ptr<trace_scene> traced = std::make_unique<trace_scene>();
    frame_sampler fs;
    sampler_worker w;
    std::vector<packedcolor> words;

    static render_settings settings(int32_t width, int32_t height, float fov = 0.9f, bool glow = false) {
        return {width, height, 2, fov, glow};
    }
    // The scene as it stands, set up for tracing (after the scene is complete).
    const trace_scene& trace() {
        trace_scene_setup(*traced, scene->quadric_pool, scene->quadric_count(), scene->working_lights);
        return *traced;
    }
    // The frame words, (width + 1) x (height + 1), all `fill`.
    packedcolor* clear(int32_t width, int32_t height, packedcolor fill = 0u) {
        words.assign(static_cast<size_t>(width + 1) * (height + 1), fill);
        return words.data();
    }
    // render_frame into words cleared to 0; its brightness.
    float render(const render_settings& st) {
        clear(st.width, st.height);
        return render_frame(fs, w, trace(), words.data(), st);
    }
    // render_setup alone, for driving single passes.
    bool setup(const render_settings& st, packedcolor fill = 0u) {
        clear(st.width, st.height, fill);
        return render_setup(fs, w, trace(), words.data(), st);
    }
    packedcolor& word(int32_t c, int32_t r) { return words[static_cast<size_t>(r) * fs.grid.grid_w + c]; }
    samplenode* grid(int32_t c, int32_t r) const { return fs.sample_grid[r * fs.grid.grid_w + c]; }
};

// Brute force: one primary ray per pixel (column c, row r along
// (c*dx + x0, r*dy + y0, 1)), one batch shading, the same final filter, into
// f.words (row stride width + 1).
inline void brute_force_render(frame& f, const render_settings& st) {
    std::vector<samplenode> samples(static_cast<size_t>(st.width) * st.height);
    packedcolor* words = f.clear(st.width, st.height);
    tracestate ts{};
    ts.frame = words;
    ts.max_depth = static_cast<float>(st.depth);
    ts.scene = &f.trace();
    std::vector<samplenode*> heads(static_cast<size_t>(quadric_pool_capacity) + 1, nullptr);
    frame_sampler& fs = f.fs;
    framegrid_setup(fs.grid, st.width, st.height, st.fov);
    fs.frame = words;
    const framegrid& g = fs.grid;
    for (int32_t r = 0; r < st.height; ++r) {
        const float y = static_cast<float>(static_cast<double>(r) * g.dy + g.y0);
        for (int32_t c = 0; c < st.width; ++c) {
            samplenode& s = samples[static_cast<size_t>(r) * st.width + c];
            s.dirx = static_cast<float>(static_cast<double>(c) * g.dx + g.x0);
            s.diry = y;
            s.pixel = r * g.grid_w + c;
            ts.prim_x = s.dirx;
            ts.prim_y = s.diry;
            trace_primary(ts, s);
            if (s.hitquad) {
                samplenode*& head = heads[s.hitquad - ts.scene->quadrics];
                s.link = head;
                head = &s;
            } else {
                s.color = 0;
                words[s.pixel] = 0;
            }
        }
    }
    shade_samples(ts, heads.data());
    final_filter(fs, st.glow);
}

}  // namespace fixture
