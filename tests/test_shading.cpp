// Shading of hit points, reflected rays and the batch shading of primary samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/raytrace/batch_shading.h"
#include "engine/raytrace/deferred_shading.h"
#include "engine/raytrace/intersect.h"
#include "engine/raytrace/samplenode.h"
#include "engine/raytrace/shading.h"
#include "engine/raytrace/trace_scene.h"
#include "engine/raytrace/tracestate.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/scene.h"
#include "engine/texture/texture.h"

namespace {

// These textures live at namespace scope and outlast a single test, so SetUp refills them each
// time. Some tests overwrite tex_a or tex_marks, and without the refill their texels would leak
// into the next test.
texture tex_a, tex_b, tex_marks;

// Material half of a test quadric, copied field by field into the pool record by push_quadric. The
// trailing defaults let a test write just {texture, ambient}, which gives a matt surface with no
// light bits set, so its light level is its ambient.
struct surface {
    const texture* tex;
    int32_t ambient[3];
    bool reflective = false;
    uint32_t light_mask = 0;
    // u = 65536 x + 0x8000, v = 65536 z: one texel per unit.
    clipplane tex_u = {{65536, 0, 0}, 0x8000};
    clipplane tex_v = {{0, 0, 65536}, 0};
};

// Expected path hash after one more hit. The left shift and the sum run unsigned so that overflow
// wraps instead of being undefined, while path >> 5 stays signed and keeps the sign. Starting from
// path 0 the result is the id itself, so a chain's first hit can be written as plain quadric_id.
int32_t mix(int32_t path, int32_t id) {
    return static_cast<int32_t>(((static_cast<uint32_t>(path) << 5) + static_cast<uint32_t>(id)) ^
                                static_cast<uint32_t>(path >> 5));
}

// A frame's scene built by hand, shaded through one trace state.
struct Shading : ::testing::Test {
    // The fill value marks pixels that shading has not written, which the batch test relies on.
    std::vector<packedcolor> frame = std::vector<packedcolor>(321 * 201, 0xdeadu);
    std::unique_ptr<frame_scene> scene_ = std::make_unique<frame_scene>();
    // Bound to *scene_, so scene_ has to be declared first: members are initialised in declaration
    // order.
    frame_scene& f = *scene_;
    std::unique_ptr<trace_scene> traced = std::make_unique<trace_scene>();
    tracestate ts{};
    // One list head per pool slot and one spare, indexed by the quadric's position in the pool;
    // nullptr is an empty list.
    std::vector<samplenode*> heads = std::vector<samplenode*>(quadric_pool_capacity + 1, nullptr);

    void SetUp() override {
        reset_pools(f);
        std::memset(f.working_lights, 0, sizeof f.working_lights);
        std::memset(tex_a.texel, 150, sizeof tex_a.texel);
        std::memset(tex_b.texel, 100, sizeof tex_b.texel);
        std::memset(tex_marks.texel, 0, sizeof tex_marks.texel);
        ts.max_depth = 2;
        ts.frame = frame.data();
    }

    // Builds a record in place at the pool cursor, then advances the cursor. The returned pointer
    // is the pool slot itself, so a test may still change the quadric afterwards, as the light
    // test does with light_mask.
    quadric* push_quadric(vec3 sq, vec3 lin, float k, const surface& m) {
        quadric& q = *f.quadric_pool_end;
        // Clears the whole slot first, because the parameters cover neither the cross terms nor
        // the clip range.
        q = quadric{};
        q.sq = sq;
        q.lin = lin;
        q.k = k;
        // Has to follow sq, lin and k, since the derived fields are computed from the coefficients
        // already in the record.
        quadric_derive(q);
        q.texture = m.tex;
        q.tex_u = m.tex_u;
        q.tex_v = m.tex_v;
        std::memcpy(q.ambient, m.ambient, sizeof q.ambient);
        q.reflective = m.reflective ? 1024 : 0;
        q.light_mask = m.light_mask;
        advance_quadric_pool(f);
        return &q;
    }

    // Unit sphere at c, positive outside.
    quadric* push_sphere(vec3 c, const surface& m) {
        // Expands |p - c|^2 - 1. For c = (0, 0, 11) this gives lin.z = -22 and k = 120, and at z =
        // 10 the value is 100 - 220 + 120 = 0, so the near face lies there.
        return push_quadric({1, 1, 1}, {-2 * c.x, -2 * c.y, -2 * c.z}, c.x * c.x + c.y * c.y + c.z * c.z - 1, m);
    }

    // (z - 10)(z - 30): a mirror facing the eye across the plane z = 10, normal (0, 0, -1) there.
    quadric* push_wall(const surface& m) { return push_quadric({0, 0, 1}, {0, 0, -40}, 300, m); }

    // The scene as it stands, for the trace state.
    void bind() {
        // Setup is handed the quadric count as it is now, so bind has to run again after the pool
        // grows or shrinks. secondary() and shade() do this themselves; a test that calls the
        // tracer directly must call bind first.
        trace_scene_setup(*traced, f.quadric_pool, f.quadric_count(), f.working_lights);
        ts.scene = traced.get();
    }
    // Pool index plus one, so the first quadric has id 1 and 0 is no quadric's id.
    int32_t quadric_id(const quadric* q) const { return static_cast<int32_t>(q - f.quadric_pool) + 1; }

    // The leading :: is needed because this member hides the free function of the same name.
    void add_lights(const quadric& q, vec3 p, vec3 n, int32_t lit[3], light_order order) {
        ::add_lights(f.working_lights, q, p, n, lit, order);
    }

    // Traces one ray starting at depth 1 and returns its colour. The rest of the result stays in
    // ts, where tests read last_u, last_v, last_light, last_texture, path_id and the moved origin.
    packedcolor secondary(vec3 o, vec3 w, int32_t path = 0, const texture* last = nullptr) {
        bind();
        ts.origin = o;
        ts.dir = w;
        ts.path_id = path;
        ts.last_texture = last;
        return trace_secondary(ts, 1);
    }

    // On its quadric's list for the next shade().
    void push_sample(samplenode& s) {
        // Links the sample at the front of its quadric's list through its own link field. The list
        // holds the caller's object, not a copy, so the sample must neither move nor die before
        // the list is shaded, and hitquad must point into this pool.
        samplenode*& head = heads[s.hitquad - f.quadric_pool];
        s.link = head;
        head = &s;
    }
    void shade() {
        bind();
        shade_samples(ts, heads.data());
    }
    bool lists_empty() const {
        for (const samplenode* h : heads)
            if (h) return false;
        return true;
    }

    samplenode shaded_one_at_a_time(samplenode s);
};

// Fills in by hand what a primary trace would supply. The ray direction is (x, y, 1), not
// normalised, so the hit point is (t x, t y, t). The 99 in the texture coordinates is a value
// shading has to overwrite.
samplenode sample_on(quadric* q, int32_t pixel, float t, float x, float y) {
    samplenode s{};
    s.hitquad = q;
    s.pixel = pixel;
    s.dist = t;
    s.dirx = x;
    s.diry = y;
    s.texu = s.texv = 99;
    return s;
}

}  // namespace

TEST_F(Shading, LightsAddColourTimesCosineOverDistance) {
    // Sphere at (0, 0, 11), shaded at P = (0, 0, 10) where the normal is (0, 0, -1).
    quadric* q = push_sphere({0, 0, 11}, {&tex_a, {10, 20, 30}});
    const vec3 p = {0, 0, 10};
    // The gradient at P is (0, 0, 2 * 10 - 22) = (0, 0, -2), which normalises to (0, 0, -1). The
    // expected numbers in the table hold just for this normal, hence the asserts.
    const vec3 n = surface_normal(*q, p);
    ASSERT_EQ(n.x, 0.0f);
    ASSERT_EQ(n.y, 0.0f);
    ASSERT_EQ(n.z, -1.0f);

    struct case_row {
        int index; vec3 pos; int32_t colour[3]; uint32_t mask;
        int32_t secondary[3], primary[3]; const char* why;
    };
    // With L from P to the light and s = n.L, a light adds colour * s / (L.L). For the light at
    // (3, 0, 6), L = (3, 0, -4), s = 4 and L.L = 25. Colour first gives 25 * 4 / 25 = 4; factor
    // first multiplies 25 by a float just under 0.16 and truncates to 3.
    const case_row cases[] = {
        {0, {0, 0, 8}, {1024, 512, 0}, 1u, {512, 256, 0}, {512, 256, 0}, "distance 2 along the normal: k = 2 / 4"},
        {0, {0, 0, 9}, {700, 700, 700}, 1u, {700, 700, 700}, {700, 700, 700}, "distance 1 adds the colour itself"},
        {0, {0, 0, 10 - 666.6667f}, {1000, 1000, 1000}, 1u, {1, 1, 1}, {1, 1, 1}, "k = 0.0015: 1.5 truncates to 1"},
        {0, {5, 0, 10}, {1024, 1024, 1024}, 1u, {0, 0, 0}, {0, 0, 0}, "light in the tangent plane, s = 0"},
        {0, {0, 0, 12}, {1024, 1024, 1024}, 1u, {0, 0, 0}, {0, 0, 0}, "light behind the surface"},
        {0, {0, 0, 8}, {1024, 1024, 1024}, 2u, {0, 0, 0}, {0, 0, 0}, "mask bit clear"},
        {5, {0, 0, 8}, {1024, 1024, 1024}, 1u << 5, {512, 512, 512}, {512, 512, 512}, "walk passes clear low bits"},
        {31, {0, 0, 8}, {1024, 1024, 1024}, 1u << 31, {512, 512, 512}, {512, 512, 512}, "bit 31 of an unsigned mask"},
        {0, {3, 0, 6}, {25, 50, 0}, 1u, {3, 7, 0}, {4, 8, 0}, "float k = 0.16 rounds below; colour * s / (L.L) does not"},
    };
    for (const case_row& c : cases) {
        // The cases use different light slots, so the previous case's light has to go before the
        // next one is set.
        std::memset(f.working_lights, 0, sizeof f.working_lights);
        f.working_lights[c.index] = {c.pos, {c.colour[0], c.colour[1], c.colour[2]}};
        q->light_mask = c.mask;
        for (light_order order : {light_order::factor_first, light_order::colour_first}) {
            const int32_t* expect = order == light_order::factor_first ? c.secondary : c.primary;
            // Starts from nonzero levels to show that add_lights adds to what is there instead of
            // replacing it; the checks subtract them again.
            int32_t lit[3] = {10, 20, 30};
            add_lights(*q, p, n, lit, order);
            EXPECT_EQ(lit[0] - 10, expect[0]) << c.why << (order == light_order::factor_first ? " (secondary)" : " (primary)");
            EXPECT_EQ(lit[1] - 20, expect[1]) << c.why;
            EXPECT_EQ(lit[2] - 30, expect[2]) << c.why;
        }
    }

    // Several lights sum; a NaN normal (vanishing gradient) lets none through.
    f.working_lights[0] = {{0, 0, 8}, {1024, 1024, 1024}};
    f.working_lights[2] = {{0, 0, 9}, {100, 100, 100}};
    // Light 0 gives 1024 * 2 / 4 = 512 and light 2 at distance 1 gives 100, in sum 612. Light 1 is
    // enabled too, but its colour is zero.
    q->light_mask = 0b111;
    int32_t lit[3] = {0, 0, 0};
    add_lights(*q, p, n, lit, light_order::factor_first);
    EXPECT_EQ(lit[0], 612);
    int32_t dark[3] = {7, 7, 7};
    // Comparisons with NaN are false, so a test that skips a light when s <= 0 would let this one
    // through and convert NaN to an integer. The level staying at 7 pins the condition the other
    // way round.
    add_lights(*q, p, {NAN, NAN, NAN}, dark, light_order::colour_first);
    EXPECT_EQ(dark[0], 7);
}

TEST_F(Shading, TexelLookUpWrapsEvery256Texels) {
    struct case_row { int32_t u, v; int row, col; const char* why; };
    const case_row cases[] = {
        {0x00FF8000, 0, 0, 255, "bits 16-23 of u pick the column"},
        {0x01000000, 0, 0, 0, "u wraps after 256 texels"},
        {-1, 0, 0, 255, "negative u wraps through two's complement"},
        {0, 0x00038000, 3, 0, "bits 16-23 of v pick the row"},
        {0x00050000, -0x10000, 255, 5, "negative v"},
    };
    for (const case_row& c : cases) {
        // Marks a single texel and clears it after the check, so a wrong row or column reads 0 and
        // no case can pass on an earlier case's mark.
        tex_marks.texel[c.row * 256 + c.col] = 9;
        EXPECT_EQ(texel_at(&tex_marks, c.u, c.v), 9) << c.why;
        tex_marks.texel[c.row * 256 + c.col] = 0;
    }
}

TEST_F(Shading, SecondaryMissLeavesTheNeutralValues) {
    // The pool is empty, so the ray cannot hit. The nonzero path and the texture passed in make it
    // visible that a miss keeps both, while coordinates and light are set to neutral values.
    EXPECT_EQ(secondary({0, 0, 0}, {0, 0, 1}, 1234, &tex_b), 0u);
    EXPECT_EQ(ts.last_u, 0x8000);
    EXPECT_EQ(ts.last_v, 0x8000);
    EXPECT_EQ(ts.last_light[0], 0);
    EXPECT_EQ(ts.last_light[1], 0);
    EXPECT_EQ(ts.last_light[2], 0);
    EXPECT_EQ(ts.path_id, 1234) << "a miss does not enter the path";
    EXPECT_EQ(ts.last_texture, &tex_b);
}

TEST_F(Shading, SecondaryHitIsLitTexturedAndMixedIntoThePath) {
    // The near face is at z = 10, so the light at z = 9 adds its full 1024 to the red ambient of
    // 1024. A level of 1024 leaves a texel unchanged: 150 * 2048 / 1024 = 300, and blue 150 * 256
    // / 1024 = 37.5 becomes 37.
    quadric* q = push_sphere({0.25f, 0, 11}, {&tex_a, {1024, 512, 256}, false, 1});
    f.working_lights[0] = {{0.25f, 0, 9}, {1024, 0, 0}};  // distance 1 along the normal
    packedcolor c = secondary({0.25f, 0, 0}, {0, 0, 1}, 5);
    EXPECT_EQ(c, pack_channels(300, 75, 37)) << "texel 150 under (2048, 512, 256), truncated";
    EXPECT_EQ(ts.last_light[0], 2048);
    EXPECT_EQ(ts.last_light[1], 512);
    EXPECT_EQ(ts.last_light[2], 256);
    EXPECT_EQ(ts.last_u, 0x4000 + 0x8000) << "65536 * 0.25 + 0x8000";
    EXPECT_EQ(ts.last_v, 10 * 65536);
    EXPECT_EQ(ts.last_texture, &tex_a);
    EXPECT_EQ(ts.path_id, mix(5, quadric_id(q)));
    EXPECT_EQ(ts.origin.z, 10.0f) << "the origin moves to the hit point";
}

TEST_F(Shading, PathHashWrapsInThirtyTwoBits) {
    // Only the 256th record of the pool is hit: quadric_id 0x100.
    for (int i = 0; i < 255; ++i) push_quadric({0, 0, 0}, {0, 0, 0}, 0, {&tex_a, {0, 0, 0}});
    quadric* q = push_sphere({0, 0, 10}, {&tex_a, {0, 0, 0}});
    ASSERT_EQ(quadric_id(q), 0x100);
    // For path 1 the hash is (32 + 256) ^ 0 = 288. For -1 the shift gives 0xFFFFFFE0, adding 0x100
    // wraps to 0xE0, and the XOR with -1 gives 0xFFFFFF1F. The results are held unsigned because
    // some exceed INT32_MAX.
    struct case_row { int32_t before; uint32_t after; };
    const case_row cases[] = {
        {1, 288},
        {-1, 0xFFFFFF1Fu},          // the left shift drops bits, the sum wraps, >> keeps the sign
        {0x7FFFFFFF, 0x03FFFF1Fu},
        {INT32_MIN, 0xFC000100u},
    };
    for (const case_row& c : cases) {
        secondary({0, 0, 0}, {0, 0, 1}, c.before);
        EXPECT_EQ(static_cast<uint32_t>(ts.path_id), c.after) << "path_id " << c.before;
    }
}

TEST_F(Shading, ReflectionChainStopsAtTheDepthLimit) {
    // Mirror B at z = 10 faces mirror C at z = -10; a ray from the origin along +z
    // bounces between them. Own colours: B (300, 150, 0), C (300, 0, 75); red wraps at 512.
    quadric* b = push_sphere({0, 0, 10}, {&tex_a, {2048, 1024, 0}, true});
    quadric* c = push_sphere({0, 0, -10}, {&tex_a, {2048, 0, 512}, true});
    // Neither sphere has a light bit set, so the colours come from ambient alone: B's red is 150 *
    // 2048 / 1024 = 300. Adding C's red gives 600, which wraps to 88.
    const packedcolor own_b = pack_channels(300, 150, 0), own_c = pack_channels(300, 0, 75);
    struct case_row { float max_depth; packedcolor colour; quadric* last; int32_t path; };
    const case_row cases[] = {
        {1, own_b, b, mix(7, quadric_id(b))},
        {2, pack_channels(88, 150, 75), c, mix(mix(7, quadric_id(b)), quadric_id(c))},
        {3, color_add(color_add(own_b, own_c), own_b), b, mix(mix(mix(7, quadric_id(b)), quadric_id(c)), quadric_id(b))},
    };
    for (const case_row& k : cases) {
        ts.max_depth = k.max_depth;
        // Because secondary() starts at depth 1, max_depth is here the number of surfaces the
        // chain shades: B, then C, then B again.
        EXPECT_EQ(secondary({0, 0, 0}, {0, 0, 1}, 7), k.colour) << "max_depth " << k.max_depth;
        EXPECT_EQ(ts.path_id, k.path) << "max_depth " << k.max_depth;
        EXPECT_EQ(ts.last_light[0], 2048);
        EXPECT_EQ(ts.last_light[1], k.last->ambient[1]) << "the last ray's light";
        // The ray meets the facing sides of the spheres, B at z = 9 and C at z = -9, so the sign
        // of last_v tells which one was hit last.
        EXPECT_EQ(ts.last_v, (k.last == b ? 9 : -9) * 65536);
    }
}

TEST_F(Shading, ReflectionIntoNothingKeepsTheMirrorsOwnColour) {
    quadric* b = push_sphere({0, 0, 10}, {&tex_b, {1024, 1024, 1024}, true});
    // The missed reflection adds 0 to the colour but still resets light and coordinates, while
    // texture and path keep what the mirror's hit wrote.
    EXPECT_EQ(secondary({0, 0, 0}, {0, 0, 1}, 3, &tex_a), pack_channels(100, 100, 100));
    EXPECT_EQ(ts.last_light[0], 0);
    EXPECT_EQ(ts.last_u, 0x8000);
    EXPECT_EQ(ts.last_v, 0x8000);
    EXPECT_EQ(ts.last_texture, &tex_b) << "the texture of the last surface hit";
    EXPECT_EQ(ts.path_id, mix(3, quadric_id(b))) << "mixed with the mirror only";
}

TEST_F(Shading, MirrorReflectsObliqueRaysAboutTheNormal) {
    // The wall's normal at z = 10 is (0, 0, -1): (0.1, 0, 1) leaves the wall at
    // (1, 0, 10) as (0.1, 0, -1) and meets the sphere around (2, 0, 0).
    quadric* wall = push_wall({&tex_a, {1024, 0, 0}, true});
    // From (1, 0, 10) along (0.1, 0, -1) the ray passes through x = 2 at z = 0, straight at the
    // centre. The wall is purely red and the ball purely green, so each channel of the sum shows
    // one surface's share.
    quadric* ball = push_sphere({2, 0, 0}, {&tex_b, {0, 1024, 0}});
    EXPECT_EQ(secondary({0, 0, 0}, {0.1f, 0, 1}), pack_channels(150, 100, 0));
    EXPECT_EQ(ts.path_id, mix(quadric_id(wall), quadric_id(ball)));

    // The same hit as a primary sample: t = 10 puts it at (1, 0, 10) on the wall. The light level
    // and texture checked below are the ball's, since the reflected hit replaces the mirror's own
    // values.
    samplenode s = sample_on(wall, 7, 10, 0.1f, 0);
    push_sample(s);
    shade();
    EXPECT_EQ(s.ident, mix(quadric_id(wall), quadric_id(ball)));
    EXPECT_EQ(s.tex, &tex_b);
    EXPECT_EQ(s.litg, 1024);
    EXPECT_EQ(s.color, pack_channels(150, 100, 0));
}

TEST_F(Shading, BatchShadesEveryListedSampleAndEmptiesTheLists) {
    // Takes the first pool slot but gets no samples, so the batch has to step over an empty list
    // before it reaches the filled ones.
    quadric* empty = push_sphere({-5, 0, 20}, {&tex_a, {0, 0, 0}});
    quadric* q = push_sphere({0, 0, 11}, {&tex_b, {1024, 2048, 512}});
    quadric* r = push_sphere({3, 0, 11}, {&tex_a, {1024, 1024, 1024}});
    samplenode s1 = sample_on(q, 5, 10, 0, 0);
    samplenode s2 = sample_on(q, 321 + 9, 10, 0, 0);
    // Direction x of 0.3 at distance 10 gives P = (3, 0, 10), the near face of r.
    samplenode s3 = sample_on(r, 640, 10, 0.3f, 0);
    for (samplenode* s : {&s1, &s2, &s3}) push_sample(*s);
    shade();

    EXPECT_TRUE(lists_empty());
    (void)empty;
    for (samplenode* s : {&s1, &s2}) {
        EXPECT_EQ(s->ident, quadric_id(q));
        EXPECT_EQ(s->tex, &tex_b);
        EXPECT_EQ(s->litr, 1024);
        EXPECT_EQ(s->litg, 2048);
        EXPECT_EQ(s->litb, 512);
        EXPECT_EQ(s->texu, 0x8000) << "P = (0, 0, 10)";
        EXPECT_EQ(s->texv, 10 * 65536);
        EXPECT_EQ(s->color, pack_channels(100, 200, 50));
        EXPECT_EQ(frame[s->pixel], s->color);
        EXPECT_EQ(s->dist, 10.0f) << "dist is not touched";
    }
    EXPECT_EQ(s3.ident, quadric_id(r));
    EXPECT_EQ(s3.texu, 3 * 65536 + 0x8000) << "P = (3, 0, 10)";
    EXPECT_EQ(frame[640], pack_channels(150, 150, 150));
    EXPECT_EQ(frame[6], 0xdeadu) << "pixels without samples are left alone";
}

TEST_F(Shading, PrimarySamplesRoundWhereSecondaryRaysTruncate) {
    // Texel 1 under level 256 (+ a light of 25 whose contribution rounds differently
    // in the two orders): channel 1 for a primary sample, 0 for a secondary ray.
    std::memset(tex_a.texel, 1, sizeof tex_a.texel);
    // With bias 768 the channel is (1 * 256 + 768) / 1024 = 1; without it 256 / 1024 truncates to
    // 0. The light at (3, 0, 6) adds 4 to red colour first and 3 factor first.
    quadric* q = push_sphere({0, 0, 11}, {&tex_a, {256, 256, 256}, false, 1});
    f.working_lights[0] = {{3, 0, 6}, {25, 0, 0}};
    samplenode s = sample_on(q, 0, 10, 0, 0);
    push_sample(s);
    shade();
    EXPECT_EQ(s.litr, 256 + 4);
    EXPECT_EQ(s.color, pack_channels(1, 1, 1));

    EXPECT_EQ(secondary({0, 0, 0}, {0, 0, 1}), 0u);
    EXPECT_EQ(ts.last_light[0], 256 + 3);
}

TEST_F(Shading, BatchReflectionTakesOverWhatTheChainLeft) {
    // Mirror B on the axis, surface C behind the eye; B's own colour is packed
    // with bias 768, C's with bias 0.
    std::memset(tex_a.texel, 1, sizeof tex_a.texel);  // 1 * 256: 1 with bias 768, 0 without
    quadric* b = push_sphere({0, 0, 10}, {&tex_a, {256, 256, 256}, true});
    quadric* c = push_sphere({0, 0, -10}, {&tex_b, {2048, 1024, 0}});
    struct case_row { float max_depth; bool with_c; packedcolor colour; int32_t ident; const texture* tex; int32_t litg, texv; };
    // In the first row C gives (200, 100, 0) and B's biased own colour adds (1, 1, 1). A missed
    // reflection still overwrites light and coordinates with the neutral values, whereas at
    // max_depth 0 the sample keeps B's own 256 and 9 * 65536.
    const case_row cases[] = {
        {2, true, pack_channels(201, 101, 1), mix(quadric_id(b), quadric_id(c)), &tex_b, 1024, -9 * 65536},
        {2, false, pack_channels(1, 1, 1), quadric_id(b), &tex_a, 0, 0x8000},  // reflection misses
        {0, true, pack_channels(1, 1, 1), quadric_id(b), &tex_a, 256, 9 * 65536},  // no reflections at all
    };
    for (const case_row& k : cases) {
        ts.max_depth = k.max_depth;
        // C is the last record, so moving the cursor takes it out of the scene or puts it back
        // without rebuilding it. The bind inside shade() then picks up the new count.
        f.quadric_pool_end = k.with_c ? c + 1 : c;
        samplenode s = sample_on(b, 1, 9, 0, 0);
        push_sample(s);
        shade();
        const char* why = k.max_depth == 0 ? "max_depth 0" : k.with_c ? "reflection hits C" : "reflection misses";
        EXPECT_EQ(s.color, k.colour) << why;
        EXPECT_EQ(frame[1], k.colour) << why;
        EXPECT_EQ(s.ident, k.ident) << why;
        EXPECT_EQ(s.tex, k.tex) << why;
        EXPECT_EQ(s.litg, k.litg) << why;
        EXPECT_EQ(s.texv, k.texv) << why;
        EXPECT_EQ(s.texu, 0x8000) << why << ": x = 0 on both surfaces, and 0x8000 after a miss";
    }
}

// Samples shade one ray at a time, as the batch shaders must give them: the
// primary hit's own light (colour first, bias 768) and the reflected chain
// from trace_secondary.
samplenode Shading::shaded_one_at_a_time(samplenode s) {
    // Works on a copy of the sample and returns it, leaving the original ready for the batch runs.
    // It does not bind, so ts.scene must already be set up for the current pool.
    const quadric& q = *s.hitquad;
    const double t = s.dist;
    // The products are formed in double and rounded once to float. The results are compared for
    // exact equality, so the precision and order of these steps matter.
    const vec3 p = {static_cast<float>(t * s.dirx), static_cast<float>(t * s.diry), s.dist};
    const vec3 n = surface_normal(q, p);
    int32_t lit[3] = {q.ambient[0], q.ambient[1], q.ambient[2]};
    add_lights(q, p, n, lit, light_order::colour_first);
    s.litr = lit[0];
    s.litg = lit[1];
    s.litb = lit[2];
    s.texu = texture_coord(q.tex_u, p);
    s.texv = texture_coord(q.tex_v, p);
    s.ident = quadric_id(&q);
    s.tex = q.texture;
    s.color = lit_texel(texel_at(q.texture, s.texu, s.texv), lit[0], lit[1], lit[2], 768);
    if (ts.max_depth > 0 && q.reflective != 0) {
        // Dot product of the ray and the normal; the ray's z is 1, so n.z stands alone. The
        // reflected direction is w - 2 (w.n) n.
        const double wn = double(s.dirx) * n.x + double(s.diry) * n.y + n.z;
        ts.dir = {static_cast<float>(s.dirx - 2 * wn * n.x), static_cast<float>(s.diry - 2 * wn * n.y),
                           static_cast<float>(1 - 2 * wn * n.z)};
        ts.origin = p;
        // Seeding path and texture with this surface means a reflection that misses leaves the
        // sample's ident and tex as they were.
        ts.path_id = s.ident;
        ts.last_texture = q.texture;
        s.color = color_add(s.color, trace_secondary(ts, 1));
        // Read back after the trace, which writes these fields of ts. After a miss the coordinates
        // become 0x8000 and the levels 0, replacing the mirror's own.
        s.ident = ts.path_id;
        s.texu = ts.last_u;
        s.texv = ts.last_v;
        s.litr = ts.last_light[0];
        s.litg = ts.last_light[1];
        s.litb = ts.last_light[2];
        s.tex = ts.last_texture;
    }
    return s;
}

TEST_F(Shading, MirrorChainsOfEveryDepthShadeInRunsAsOneRayAtATime) {
    // A flat mirror ahead, a mirror sphere behind the eye and a wall behind
    // that: the rays near the axis bounce between the mirrors to any depth,
    // the others end on the wall or in nothing; more samples than a run holds.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) tex_marks.texel[y * 256 + x] = static_cast<uint8_t>(x * 7 + y * 3);
    quadric* b = push_wall({&tex_marks, {300, 200, 100}, true, 1u});
    push_quadric({1, 1, 1}, {-0.04f, 0, 32}, 256.0001f - 16, {&tex_a, {100, 300, 200}, true, 1u});  // radius 4 about (0.02, 0, -16)
    push_quadric({0, 0, 1}, {0, 0, 80}, 1500, {&tex_b, {50, 50, 400}, false, 1u});  // (z + 30)(z + 50)
    f.working_lights[0] = {{0, 4, 2}, {700, 500, 300}};
    std::vector<samplenode> samples;
    // Directions x run from -0.044 to 0.044 and y from -0.002 to 0.002, so the rays spread around
    // the axis and their reflections part ways after different numbers of bounces.
    for (int k = 0; k < 23; ++k) {
        samplenode s{};
        s.dirx = static_cast<float>((k - 11) * 0.004);
        s.diry = static_cast<float>((k % 5 - 2) * 0.001);
        s.pixel = k;
        bind();
        ts.prim_x = s.dirx;
        ts.prim_y = s.diry;
        trace_primary(ts, s);
        // With each primary hit on the flat mirror, the 23 samples form one list, long enough to
        // be split into several runs.
        ASSERT_EQ(s.hitquad, b) << "sample " << k;
        samples.push_back(s);
    }
    for (const float depth : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 6.0f}) {
        ts.max_depth = depth;
        std::vector<samplenode> expected;
        // The reference is computed anew for each depth from the untouched primary samples, using
        // the scene bound in the loop above.
        for (const samplenode& s : samples) expected.push_back(shaded_one_at_a_time(s));
        for (const bool wide : {true, false}) {
            ts.wide = wide;
            for (const bool halves : {false, true}) {
                // A fresh copy per variant, because shading writes into the samples. The copy must
                // not grow once push_sample has stored the addresses of its elements, and the
                // lists must be empty again before it is destroyed.
                std::vector<samplenode> got = samples;
                for (samplenode& s : got) push_sample(s);
                if (halves) {
                    bind();
                    // The recipes carry the work from one stage to the next, so the order
                    // geometry, light levels, colours is fixed. Run separately, the stages must
                    // give the same samples as shade_samples.
                    shading_recipes recipes;
                    shade_geometry(ts, heads.data(), recipes);
                    shade_light_levels(ts, recipes);
                    shade_colours(ts, recipes);
                } else {
                    shade();
                }
                for (size_t k = 0; k < got.size(); ++k) {
                    const samplenode &g = got[k], &e = expected[k];
                    const std::string why = "depth " + std::to_string(depth) + (wide ? " wide" : " plain") +
                                            (halves ? " by halves" : "") + ", sample " + std::to_string(k);
                    EXPECT_EQ(g.color, e.color) << why;
                    // The pixel was set to the sample's index above, so frame[k] belongs to sample
                    // k.
                    EXPECT_EQ(frame[k], e.color) << why;
                    EXPECT_EQ(g.ident, e.ident) << why;
                    EXPECT_EQ(g.tex, e.tex) << why;
                    EXPECT_EQ(g.texu, e.texu) << why;
                    EXPECT_EQ(g.texv, e.texv) << why;
                    EXPECT_EQ(g.litr, e.litr) << why;
                    EXPECT_EQ(g.litb, e.litb) << why;
                }
            }
        }
        // Puts the flag back so that the reference pass of the next depth runs in the same mode
        // each time.
        ts.wide = true;
    }
}
