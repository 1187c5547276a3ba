// Quadric algebra: translation, substitution of an xform, derived fields,
// planes and points under transforms, vector helpers and the pool guard.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/scene/frame_scene.h"
#include "engine/scene/quadric.h"

namespace {

// Checks quadric, plane and point algebra by comparing surface values instead of trusting
// coefficients alone. The two eval overloads compute a quadric or plane function in double, and
// apply maps a point through an xform; the tests change a surface, then evaluate it at the probe
// points against the untouched copy at the matching points. Where the arithmetic is exact or both
// sides should round alike, the fields are compared directly. quadric_derive has to run after base
// coefficients are set by hand, since expect_derived compares the doubled fields with them. The
// last test covers the cursors of the scene's record pools.
double eval(const quadric& q, vec3 p) {
    const double x = p.x, y = p.y, z = p.z;
    return q.sq.x * x * x + q.sq.y * y * y + q.sq.z * z * z + q.cross.x * y * z + q.cross.y * x * z +
           q.cross.z * x * y + q.lin.x * x + q.lin.y * y + q.lin.z * z + q.k;
}

// Widening each product to double keeps the reference value's rounding error well below the
// tolerances used by the tests.
double eval(const clipplane& p, vec3 v) {
    return static_cast<double>(p.n.x) * v.x + static_cast<double>(p.n.y) * v.y +
           static_cast<double>(p.n.z) * v.z + p.d;
}

// Computes v.x * r0 + v.y * r1 + v.z * r2 + r3, so r0 to r2 are the images of the axes and r3 is
// the image of the origin. With the affine map used below, (1, 0, 0) goes to r0 + r3 = (4.5,
// -0.75, 1.5).
vec3 apply(const xform& x, vec3 v) {
    auto c = [&](float a, float b, float c, float d) {
        return static_cast<float>(static_cast<double>(v.x) * a + static_cast<double>(v.y) * b +
                                  static_cast<double>(v.z) * c + d);
    };
    return {c(x.r0.x, x.r1.x, x.r2.x, x.r3.x), c(x.r0.y, x.r1.y, x.r2.y, x.r3.y),
            c(x.r0.z, x.r1.z, x.r2.z, x.r3.z)};
}

// Every coefficient nonzero, dyadic so that translation is exact in float.
quadric general_quadric() {
    quadric q{};
    q.sq = {1.5f, -0.75f, 2.0f};
    q.cross = {0.5f, -1.25f, 0.25f};
    q.lin = {-3.0f, 1.5f, 0.5f};
    q.k = -2.25f;
    q.tex_u = {{1000.0f, 0.0f, 250.0f}, 16.0f};
    q.tex_v = {{0.0f, -500.0f, 125.0f}, -8.0f};
    // Has to come after the assignments above, because the doubled fields are taken from them.
    quadric_derive(q);
    return q;
}

// An orthonormal frame: rotated axes and a shifted origin.
xform rotated_frame() {
    // The rows built from these are unit length and mutually perpendicular up to float rounding,
    // for example c*c + s*s*(a*a + b*b) = 1. The point_transform test depends on that.
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    const float a = std::cos(1.1f), b = std::sin(1.1f);
    // rotation about z by 0.6, then about x by 1.1
    return {{c, s * a, s * b}, {-s, c * a, c * b}, {0.0f, -b, a}, {2.0f, -1.0f, 3.5f}};
}

// Exact comparison is right here: doubling a float changes only its exponent as long as it does
// not overflow.
void expect_derived(const quadric& q) {
    EXPECT_EQ(q.sq2.x, 2.0f * q.sq.x);
    EXPECT_EQ(q.sq2.y, 2.0f * q.sq.y);
    EXPECT_EQ(q.sq2.z, 2.0f * q.sq.z);
    EXPECT_EQ(q.cross2.x, 2.0f * q.cross.x);
    EXPECT_EQ(q.cross2.y, 2.0f * q.cross.y);
    EXPECT_EQ(q.cross2.z, 2.0f * q.cross.z);
    EXPECT_EQ(q.lin2.x, 2.0f * q.lin.x);
    EXPECT_EQ(q.lin2.y, 2.0f * q.lin.y);
    EXPECT_EQ(q.lin2.z, 2.0f * q.lin.z);
    EXPECT_EQ(q.k2, 2.0f * q.k);
}

// Compares without tolerance, so it suits only planes that are unchanged, exactly representable or
// produced by the same rounding steps.
void expect_same_plane(const clipplane& a, const clipplane& b) {
    EXPECT_EQ(a.n.x, b.n.x);
    EXPECT_EQ(a.n.y, b.n.y);
    EXPECT_EQ(a.n.z, b.n.z);
    EXPECT_EQ(a.d, b.d);
}

// Covers the ten base coefficients only; the doubled fields and texture planes need their own
// checks.
void expect_same_coefficients(const quadric& a, const quadric& b) {
    EXPECT_EQ(a.sq.x, b.sq.x);
    EXPECT_EQ(a.sq.y, b.sq.y);
    EXPECT_EQ(a.sq.z, b.sq.z);
    EXPECT_EQ(a.cross.x, b.cross.x);
    EXPECT_EQ(a.cross.y, b.cross.y);
    EXPECT_EQ(a.cross.z, b.cross.z);
    EXPECT_EQ(a.lin.x, b.lin.x);
    EXPECT_EQ(a.lin.y, b.lin.y);
    EXPECT_EQ(a.lin.z, b.lin.z);
    EXPECT_EQ(a.k, b.k);
}

// At the origin eval returns just k, or d for a plane. The other points have three nonzero
// coordinates, so each term takes part, and their mixed signs expose a sign error.
const vec3 probe_points[] = {{0, 0, 0}, {1, 2, 3}, {-2.5f, 0.5f, 1}, {0.3f, -1.7f, -4.2f}, {10, -3, 7}};

}  // namespace

TEST(QuadricDerive, DoubledFieldsAreTwiceTheBase) {
    quadric q{};
    // The magnitudes range from 1e-20 to 3e30, and even the largest, doubled to 6e30, stays below
    // the float limit near 3.4e38.
    q.sq = {0.1f, -3.0e7f, 1.0e-20f};
    q.cross = {7.0f, -0.3f, 123.456f};
    q.lin = {-1.0f, 0.0f, 5.5f};
    q.k = 3.0e30f;
    quadric_derive(q);
    expect_derived(q);
}

TEST(QuadricTranslate, UnitSphereBecomesTheDirectSphereRecord) {
    struct case_row { vec3 centre; };
    const case_row cases[] = {{{0, 0, 0}}, {{1, 2, 3}}, {{-0.5f, 1.5f, -2.25f}}, {{25, 0, -100}}};
    for (const case_row& c : cases) {
        SCOPED_TRACE(testing::Message() << "centre " << c.centre.x << "," << c.centre.y << "," << c.centre.z);
        quadric q{};
        q.sq = {1, 1, 1};
        q.k = -1;
        quadric_derive(q);
        quadric_translate(q, c.centre);
        EXPECT_EQ(q.sq.x, 1.0f);
        EXPECT_EQ(q.cross.y, 0.0f);
        // Expanding |p - c|^2 - 1 gives linear terms -2c and constant |c|^2 - 1. Centre (1, 2, 3)
        // yields (-2, -4, -6) and 13. At the zero centre the expected value is -0.0, which still
        // compares equal to 0.0.
        EXPECT_EQ(q.lin.x, -2 * c.centre.x);
        EXPECT_EQ(q.lin.y, -2 * c.centre.y);
        EXPECT_EQ(q.lin.z, -2 * c.centre.z);
        EXPECT_EQ(q.k, c.centre.x * c.centre.x + c.centre.y * c.centre.y + c.centre.z * c.centre.z - 1);
        expect_derived(q);
    }
}

TEST(QuadricTranslate, MovesTheSurfaceButNotTheTexturePlanes) {
    const quadric before = general_quadric();
    const vec3 t = {1.5f, -2.0f, 0.75f};
    quadric q = before;
    quadric_translate(q, t);
    for (vec3 p : probe_points) {
        const vec3 moved = {p.x + t.x, p.y + t.y, p.z + t.z};
        // Moving the surface by t means the new function at p + t equals the old one at p. The
        // tolerance grows with the value but never falls below 1e-5, so values near zero can still
        // pass.
        EXPECT_NEAR(eval(q, moved), eval(before, p), 1e-5 * (1 + std::fabs(eval(before, p)))) << "at " << p.x << "," << p.y << "," << p.z;
    }
    expect_same_plane(q.tex_u, before.tex_u);
    expect_same_plane(q.tex_v, before.tex_v);
    expect_derived(q);
}

TEST(QuadricTransform, IdentityLeavesEveryFieldUnchanged) {
    quadric before = general_quadric();
    before.sq = {0.1f, 0.2f, 0.3f};  // not dyadic: still exact under the identity
    before.k = 1.0f / 3.0f;
    quadric_derive(before);
    quadric q = before;
    quadric_transform(q, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}});
    expect_same_coefficients(q, before);
    expect_derived(q);
    expect_same_plane(q.tex_u, before.tex_u);
    expect_same_plane(q.tex_v, before.tex_v);
}

// Identity axes with origin -t give translate's coefficients, but the
// texture planes move along with the surface (offsets change by -n.t).
TEST(QuadricTransform, PureShiftMatchesTranslateAndMovesTexturePlanes) {
    const vec3 shifts[] = {{1.5f, -2.0f, 0.75f}, {0, 0, 4}, {-8, 0.5f, -0.25f}};
    for (vec3 t : shifts) {
        SCOPED_TRACE(testing::Message() << "t " << t.x << "," << t.y << "," << t.z);
        quadric translated = general_quadric();
        quadric_translate(translated, t);
        quadric transformed = general_quadric();
        // The map sends v to v - t, and substituting it moves the surface by +t; that is why the
        // origin is negated.
        quadric_transform(transformed, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-t.x, -t.y, -t.z}});
        expect_same_coefficients(transformed, translated);
        const quadric base = general_quadric();
        clipplane u = base.tex_u, v = base.tex_v;
        plane_translate(u, t);
        plane_translate(v, t);
        expect_same_plane(transformed.tex_u, u);
        expect_same_plane(transformed.tex_v, v);
        // The y term is left out because tex_u.n.y is 0. For the first shift, 16 - (1500 + 187.5)
        // = -1671.5, which float holds exactly.
        EXPECT_EQ(transformed.tex_u.d, base.tex_u.d - (base.tex_u.n.x * t.x + base.tex_u.n.z * t.z));
    }
}

// Q'(v) = Q(phi(v)) for an arbitrary, not orthonormal, affine map; the
// texture planes follow as plane_transform does, and the clip range is kept.
TEST(QuadricTransform, SubstitutesTheAffineMap) {
    const xform x = {{1.5f, 0.25f, -0.5f}, {0.0f, 2.0f, 1.0f}, {-1.0f, 0.5f, 0.75f}, {3.0f, -1.0f, 2.0f}};
    const quadric before = general_quadric();
    quadric q = before;
    clipplane marker[1];
    // Only the address matters: begin and end are equal, so the range is empty and marker's
    // uninitialised contents are never needed.
    q.clip_begin = q.clip_end = marker;
    quadric_transform(q, x);
    for (vec3 v : probe_points) {
        // Substitution is checked pointwise. At the origin apply returns r3 = (3, -1, 2), where
        // the original quadric is -0.25, so the new k must be -0.25 within tolerance.
        const double want = eval(before, apply(x, v));
        EXPECT_NEAR(eval(q, v), want, 1e-5 * (1 + std::fabs(want))) << "at " << v.x << "," << v.y << "," << v.z;
    }
    clipplane u = before.tex_u, w = before.tex_v;
    plane_transform(u, x);
    plane_transform(w, x);
    // The match is exact, so quadric_transform must round its texture planes just as
    // plane_transform does.
    expect_same_plane(q.tex_u, u);
    expect_same_plane(q.tex_v, w);
    EXPECT_EQ(q.clip_begin, marker);
    EXPECT_EQ(q.clip_end, marker);
    expect_derived(q);
}

TEST(PlaneAlgebra, TranslateAndTransformMoveThePlaneFunction) {
    const clipplane before = {{0.5f, -2.0f, 1.25f}, 3.0f};
    const vec3 t = {1.0f, 0.5f, -2.0f};
    clipplane moved = before;
    plane_translate(moved, t);
    // Translation keeps the normal and subtracts n.t from the offset: n.t = 0.5 - 1 - 2.5 = -3, so
    // d goes from 3 to 6.
    EXPECT_EQ(moved.d, 3.0f - (0.5f - 1.0f - 2.5f));
    const xform x = {{1.5f, 0.25f, -0.5f}, {0.0f, 2.0f, 1.0f}, {-1.0f, 0.5f, 0.75f}, {3.0f, -1.0f, 2.0f}};
    clipplane sub = before;
    plane_transform(sub, x);
    for (vec3 p : probe_points) {
        EXPECT_NEAR(eval(moved, {p.x + t.x, p.y + t.y, p.z + t.z}), eval(before, p), 1e-5);
        // At the origin this reads before at r3 = (3, -1, 2): 1.5 + 2 + 2.5 + 3 = 9, which is
        // therefore the offset expected in sub.
        EXPECT_NEAR(eval(sub, p), eval(before, apply(x, p)), 1e-4);
    }
}

// For an orthonormal frame, point_transform is the inverse of the map, so
// surfaces and planes keep their values at transformed points.
TEST(PointTransform, KeepsValuesOfSurfacesAndPlanesUnderAnOrthonormalFrame) {
    const xform x = rotated_frame();
    const quadric before = general_quadric();
    quadric q = before;
    quadric_transform(q, x);
    const clipplane pb = {{0.5f, -2.0f, 1.25f}, 3.0f};
    clipplane p = pb;
    plane_transform(p, x);
    for (vec3 w : probe_points) {
        SCOPED_TRACE(testing::Message() << "point " << w.x << "," << w.y << "," << w.z);
        vec3 v = w;
        point_transform(v, x);
        // apply undoes point_transform only because the axes are orthonormal; with a scaled or
        // skewed frame this round trip would not return w.
        const vec3 back = apply(x, v);
        EXPECT_NEAR(back.x, w.x, 1e-5);
        EXPECT_NEAR(back.y, w.y, 1e-5);
        EXPECT_NEAR(back.z, w.z, 1e-5);
        // The quadric had x substituted into it, so its value at v is the old value at apply(x,
        // v), which is w again.
        EXPECT_NEAR(eval(q, v), eval(before, w), 1e-4 * (1 + std::fabs(eval(before, w))));
        EXPECT_NEAR(eval(p, v), eval(pb, w), 1e-5);
    }
    // The frame's own origin must land on exact zero, since its offset from r3 is zero in each
    // component.
    vec3 origin = x.r3;
    point_transform(origin, x);
    EXPECT_EQ(origin.x, 0.0f);
    EXPECT_EQ(origin.y, 0.0f);
    EXPECT_EQ(origin.z, 0.0f);
}

TEST(QuadricPolar, IsTheSymmetricFormOfTheQuadraticPart) {
    const quadric q = general_quadric();
    const vec3 u = {1.0f, -2.0f, 0.5f}, w = {0.25f, 3.0f, -1.0f};
    // Clearing lin and k makes eval return the quadratic part alone. The doubled fields go stale,
    // but eval does not read them. For u this part is -1 from the squares and -1.625 from the
    // cross terms, -2.625 in all.
    quadric quad_only = q;
    quad_only.lin = {0, 0, 0};
    quad_only.k = 0;
    EXPECT_FLOAT_EQ(quadric_polar(q.sq, q.cross, u, u), static_cast<float>(eval(quad_only, u)));
    EXPECT_EQ(quadric_polar(q.sq, q.cross, u, w), quadric_polar(q.sq, q.cross, w, u));
    // The form is linear in its coefficients, so passing the doubled fields gives 2 beta(u, w)
    // directly; here beta is 5.609375 and the result 11.21875.
    EXPECT_EQ(quadric_polar(q.sq2, q.cross2, u, w), 2.0f * quadric_polar(q.sq, q.cross, u, w));
    // beta(u + w, u + w) = beta(u, u) + 2 beta(u, w) + beta(w, w)
    const vec3 s = {u.x + w.x, u.y + w.y, u.z + w.z};
    EXPECT_FLOAT_EQ(quadric_polar(q.sq, q.cross, s, s),
                    quadric_polar(q.sq, q.cross, u, u) + 2 * quadric_polar(q.sq, q.cross, u, w) +
                        quadric_polar(q.sq, q.cross, w, w));
}

TEST(VectorOps, CrossAndNormalize) {
    // The rows fix a right-handed order, a sign flip when the operands swap, and zero for parallel
    // vectors. For (1, 2, 3) and (4, 5, 6), x is 2*6 - 3*5 = -3.
    struct case_row { vec3 a, b, cross; };
    const case_row cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
        {{2, 2, 2}, {2, 2, 2}, {0, 0, 0}},
    };
    for (const case_row& c : cases) {
        const vec3 r = vec_cross(c.a, c.b);
        EXPECT_EQ(r.x, c.cross.x);
        EXPECT_EQ(r.y, c.cross.y);
        EXPECT_EQ(r.z, c.cross.z);
    }
    vec3 v = {3, 0, -4};
    vec_normalize(v);
    EXPECT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, -0.8f);
    // Each square is 1e40, past the float limit, while the expected component is only 1/sqrt(2),
    // about 0.707.
    vec3 big = {1.0e20f, 1.0e20f, 0};
    vec_normalize(big);  // no overflow: the squared length is a double
    EXPECT_FLOAT_EQ(big.x, std::sqrt(0.5f));
}

// A producer that meets the capacity stops appending; the cursor never moves
// past the last record, and the scratch record beyond it stays writable.
TEST(Pools, CursorsStopAtCapacityAndReset) {
    // The unique_ptr frees the scene even when a failed ASSERT returns from the test early.
    auto scene = std::make_unique<frame_scene>();
    frame_scene& f = *scene;
    reset_pools(f);
    EXPECT_EQ(f.quadric_pool_end, f.quadric_pool);
    EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool);
    // Exactly capacity advances succeed, which leaves the cursor one past the last counted record;
    // the next call must return false without moving it.
    for (int i = 0; i < quadric_pool_capacity; ++i) ASSERT_TRUE(advance_quadric_pool(f)) << i;
    for (int i = 0; i < clipplane_pool_capacity; ++i) ASSERT_TRUE(advance_clipplane_pool(f)) << i;
    EXPECT_FALSE(advance_quadric_pool(f));
    EXPECT_FALSE(advance_clipplane_pool(f));
    EXPECT_EQ(f.quadric_pool_end, f.quadric_pool + quadric_pool_capacity);
    EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool + clipplane_pool_capacity);
    // This write needs storage for capacity + 1 records in each pool. Sizing a pool to capacity
    // alone would put it out of bounds.
    f.quadric_pool_end->k = 1.0f;  // scratch record
    f.clipplane_pool_end->d = 1.0f;
    reset_pools(f);
    EXPECT_EQ(f.quadric_pool_end, f.quadric_pool);
    EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool);
}
