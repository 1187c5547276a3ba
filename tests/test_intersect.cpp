// Ray-quadric intersection: nearest hit within clip planes, primary and secondary forms.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/raytrace/intersect.h"
#include "engine/raytrace/trace_scene.h"
#include "engine/raytrace/tracestate.h"
#include "engine/scene/frame_scene.h"
#include "engine/texture/texture.h"

namespace {

struct plane { float nx, ny, nz, d; };

// A frame's scene built by hand, traced through one trace state.
class Intersect : public ::testing::Test {
protected:
    // Appends a quadric with the given base coefficients and clip planes to the pools.
    quadric* push_quadric(vec3 sq, vec3 cross, vec3 lin, float k, const std::vector<plane>& planes = {}) {
        frame_scene& f = *scene_;
        quadric& q = *f.quadric_pool_end;
        q = quadric{};
        q.sq = sq;
        q.cross = cross;
        q.lin = lin;
        q.k = k;
        quadric_derive(q);
        q.clip_begin = f.clipplane_pool_end;
        for (const plane& p : planes) {
            *f.clipplane_pool_end = {{p.nx, p.ny, p.nz}, p.d};
            advance_clipplane_pool(f);
        }
        q.clip_end = f.clipplane_pool_end;
        advance_quadric_pool(f);
        return &q;
    }

    // Sphere (x - c)^2 - r^2, positive outside.
    quadric* push_sphere(vec3 c, float r = 1, const std::vector<plane>& planes = {}) {
        return push_quadric({1, 1, 1}, {0, 0, 0}, {-2 * c.x, -2 * c.y, -2 * c.z},
                            c.x * c.x + c.y * c.y + c.z * c.z - r * r, planes);
    }

    void reset() { reset_pools(*scene_); }

    // The scene as it stands, for the trace state.
    void bind() {
        trace_scene_setup(*traced_, scene_->quadric_pool, scene_->quadric_count(), scene_->working_lights);
        ts.scene = traced_.get();
    }

    // A sample filled with junk, as the reused sample pool hands it out.
    samplenode junk_sample() {
        static texture some_texture;
        samplenode s{};
        s.ident = 77;
        s.hitquad = scene_->quadric_pool + 900;
        s.dist = -5;
        s.texu = s.texv = 123;
        s.litr = s.litg = s.litb = 456;
        s.tex = &some_texture;
        return s;
    }

    struct primary_result { quadric* hit; float t; };

    primary_result primary(float x, float y) {
        bind();
        ts.prim_x = x;
        ts.prim_y = y;
        samplenode s = junk_sample();
        s.dirx = x;
        s.diry = y;
        trace_primary(ts, s);
        if (!s.hitquad) return {nullptr, ts.nearest};
        EXPECT_EQ(s.ident, quadric_id(*traced_, s.hitquad));
        EXPECT_EQ(s.dist, ts.nearest);
        return {s.hitquad, s.dist};
    }

    quadric* secondary(vec3 o, vec3 w) {
        bind();
        ts.origin = o;
        ts.dir = w;
        return intersect_ray(ts);
    }

    std::unique_ptr<frame_scene> scene_ = std::make_unique<frame_scene>();
    std::unique_ptr<trace_scene> traced_ = std::make_unique<trace_scene>();
    tracestate ts{};
};

}  // namespace

TEST_F(Intersect, EmptyPoolMakesAMissSample) {
    samplenode s = junk_sample();
    bind();
    ts.prim_x = ts.prim_y = 0;
    ts.nearest = 3;
    trace_primary(ts, s);
    EXPECT_EQ(s.hitquad, nullptr);
    EXPECT_EQ(s.ident, 0);
    EXPECT_EQ(s.litr, 0);
    EXPECT_EQ(s.litg, 0);
    EXPECT_EQ(s.litb, 0);
    EXPECT_EQ(s.texu, 0);
    EXPECT_EQ(s.texv, 0);
    EXPECT_EQ(s.tex, nullptr);
    EXPECT_EQ(s.dist, -5) << "a miss leaves dist alone";
    EXPECT_EQ(ts.nearest, 10000.0f);

    ts.nearest = 3;
    EXPECT_EQ(secondary({0, 0, 0}, {0, 0, 1}), nullptr);
    EXPECT_EQ(ts.nearest, 10000.0f);
}

TEST_F(Intersect, SphereOnTheViewAxisIsHitAtItsFrontSurface) {
    quadric* q = push_sphere({0, 0, 10});
    primary_result r = primary(0, 0);
    EXPECT_EQ(r.hit, q);
    EXPECT_EQ(r.t, 9.0f);

    EXPECT_EQ(secondary({0, 0, 0}, {0, 0, 1}), q);
    EXPECT_EQ(ts.nearest, 9.0f);
    // Distances are in units of the direction, from the origin.
    EXPECT_EQ(secondary({0, 0, 5}, {0, 0, 2}), q);
    EXPECT_EQ(ts.nearest, 2.0f);

    // A miss after a hit turns a reused sample back into a miss sample.
    samplenode s = junk_sample();
    ts.prim_x = 1;
    ts.prim_y = 0;
    trace_primary(ts, s);
    EXPECT_EQ(s.hitquad, nullptr);
    EXPECT_EQ(s.ident, 0);
}

TEST_F(Intersect, TangentRaysAndTheSearchLimit) {
    // The far spheres are large so that k = (c - r)(c + r) is exact in a float.
    struct case_row { vec3 centre; float radius; bool hit; const char* why; };
    const case_row cases[] = {
        {{1, 0, 10}, 1, false, "tangent ray: the discriminant is exactly 0"},
        {{0.999f, 0, 10}, 1, true, "just inside the tangent"},
        {{0, 0, 13192}, 3192, true, "front surface at exactly 10000 is accepted"},
        {{0, 0, 13192.5f}, 3191.5f, false, "front surface at 10001 lies beyond the search limit"},
    };
    for (const case_row& c : cases) {
        reset();
        push_sphere(c.centre, c.radius);
        EXPECT_EQ(primary(0, 0).hit != nullptr, c.hit) << c.why << " (primary)";
        EXPECT_EQ(secondary({0, 0, 0}, {0, 0, 1}) != nullptr, c.hit) << c.why << " (secondary)";
    }
}

TEST_F(Intersect, RaysStartingInsideOrOnASphereDoNotHitIt) {
    quadric* inner = push_sphere({0, 0, 0}, 2);
    quadric* behind = push_sphere({0, 0, 10});
    // The eye inside a sphere: the chosen root is negative, the sphere behind is seen.
    EXPECT_EQ(primary(0, 0).hit, behind);
    EXPECT_EQ(secondary({0.5f, 0, 0}, {0, 0, 1}), behind);
    // From the front surface of `behind` inwards: the near root is 0, below the
    // 0.001 minimum, and the far root is never considered.
    EXPECT_EQ(secondary({0, 0, 9}, {0, 0, 1}), nullptr);
    // From that surface outwards the ray leaves `behind` (its chosen root is -2)
    // and meets the front of `inner` at z = 2.
    EXPECT_EQ(secondary({0, 0, 9}, {0, 0, -1}), inner);
    EXPECT_EQ(ts.nearest, 7.0f);
}

TEST_F(Intersect, MinimumDistanceOfTheNearRoot) {
    struct case_row { float gap; bool near_hit; };
    const case_row cases[] = {{0.0005f, false}, {0.002f, true}};
    for (const case_row& c : cases) {
        reset();
        quadric* near = push_sphere({0, 0, 1 + c.gap});
        quadric* far = push_sphere({0, 0, 10});
        EXPECT_EQ(secondary({0, 0, 0}, {0, 0, 1}), c.near_hit ? near : far) << "gap " << c.gap;
    }
}

TEST_F(Intersect, InsideOutSphereIsHitAtItsFarRoot) {
    // -(x^2 + y^2 + z^2) + 2500, seen from inside: a2 < 0 selects the far root,
    // the only one in front of the eye.
    quadric* sky = push_quadric({-1, -1, -1}, {0, 0, 0}, {0, 0, 0}, 2500);
    primary_result r = primary(0, 0);
    EXPECT_EQ(r.hit, sky);
    EXPECT_EQ(r.t, 50.0f);
    // A plane has a2 = 0: the division gives an infinity or NaN, never a hit.
    reset();
    push_quadric({0, 0, 0}, {0, 0, 0}, {0, 0, 1}, -5);
    EXPECT_EQ(primary(0, 0).hit, nullptr);
    EXPECT_EQ(secondary({0, 0, 0}, {0, 0, 1}), nullptr);
}

TEST_F(Intersect, ClipPlanesDecideOnTheChosenRootOnly) {
    // Sphere at z = 10 in front of a backdrop sphere at z = 20. The plane
    // function n.p + d must be <= 0 at the near hit, else the sphere is missed
    // as a whole and the backdrop is seen through the cut.
    const float nan = std::nanf("");
    struct case_row { std::vector<plane> planes; float x; bool front; const char* why; };
    const std::vector<case_row> cases = {
        {{{0, 0, -1, 10}}, 0, false, "near half cut away: seen through the cut although the far half is kept"},
        {{{0, 0, 1, -9}}, 0, true, "hit point exactly on the plane belongs to the object"},
        {{{0, 0, 1, -8.5f}}, 0, false, "hit point 0.5 beyond the plane"},
        {{{-1, 0, 0, 0}}, 0.05f, true, "left half cut, ray through the right half"},
        {{{-1, 0, 0, 0}}, -0.05f, false, "left half cut, ray through the left half"},
        {{{0, 0, 1, -8}, {0, 0, -1, 10}}, 0, false, "the second plane rejects"},
        {{{nan, 0, 0, 0}}, 0, false, "a NaN plane rejects"},
        {{}, 0, true, "no planes: unbounded"},
    };
    for (const case_row& c : cases) {
        reset();
        quadric* front = push_sphere({0, 0, 10}, 1, c.planes);
        quadric* backdrop = push_sphere({0, 0, 20});
        EXPECT_EQ(primary(c.x, 0).hit, c.front ? front : backdrop) << c.why << " (primary)";
        // The secondary form from a point on the axis, same hit point: n.o enters the test.
        EXPECT_EQ(secondary({0, 0, 5}, {c.x, 0, 1}), c.front ? front : backdrop) << c.why << " (secondary)";
    }
}

TEST_F(Intersect, EqualDistanceGoesToTheLaterQuadric) {
    struct case_row { vec3 first, second; int winner; const char* why; };
    const case_row cases[] = {
        {{0, 0, 10}, {0, 0, 10}, 1, "identical spheres: the later one"},
        {{0, 0, 10}, {0, 0, 12}, 0, "the nearer one even when first"},
        {{0, 0, 12}, {0, 0, 10}, 1, "the nearer one when second"},
    };
    for (const case_row& c : cases) {
        reset();
        quadric* q[2] = {push_sphere(c.first), push_sphere(c.second)};
        EXPECT_EQ(primary(0, 0).hit, q[c.winner]) << c.why << " (primary)";
        EXPECT_EQ(secondary({0, 0, 0}, {0, 0, 1}), q[c.winner]) << c.why << " (secondary)";
    }
}

TEST_F(Intersect, PrimaryFormAgreesWithTheGeneralOneFromTheEye) {
    // A tilted hyperboloid with cross terms and a clip plane, and an ellipsoid:
    // from the origin along (x, y, 1) both routines must report the same t, bit for bit.
    push_quadric({1, -0.5f, 0.25f}, {0.3f, -0.2f, 0.7f}, {0.1f, -0.4f, -3}, 2, {{0.2f, 1, -0.1f, -1.5f}});
    push_quadric({2, 0.5f, 1.5f}, {0.1f, 0.1f, -0.3f}, {0.3f, -1, -20}, 60);
    int hits = 0;
    for (int i = -10; i <= 10; ++i)
        for (int j = -10; j <= 10; ++j) {
            float x = i * 0.07f, y = j * 0.05f;
            primary_result p = primary(x, y);
            quadric* q = secondary({0, 0, 0}, {x, y, 1});
            ASSERT_EQ(p.hit, q) << x << "," << y;
            ASSERT_EQ(p.t, ts.nearest) << x << "," << y;
            hits += q != nullptr;
        }
    EXPECT_GT(hits, 20) << "the fixture should be seen by many of the rays";
}
