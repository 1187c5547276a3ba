// Sphere connectors: effective shape, caps, result, strict comparisons,
// symmetry and the pool guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "engine/scene/connector.h"
#include "engine/scene/frame_scene.h"

namespace {

double eval(const quadric& q, const double p[3]) {
    const double x = p[0], y = p[1], z = p[2];
    return q.sq.x * x * x + q.sq.y * y * y + q.sq.z * z * z + q.cross.x * y * z + q.cross.y * x * z +
           q.cross.z * x * y + q.lin.x * x + q.lin.y * y + q.lin.z * z + q.k;
}

double eval(const clipplane& c, const double p[3]) { return c.n.x * p[0] + c.n.y * p[1] + c.n.z * p[2] + c.d; }

// The join around the axis through mid along unit n, in closed form.
double join(double k, double h, const double mid[3], const double n[3], const double p[3]) {
    double d[3] = {p[0] - mid[0], p[1] - mid[1], p[2] - mid[2]};
    const double a = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - (1 + k) * a * a + k * h * h / (1 + k) - 1;
}

struct connector_axis {
    double mid[3], n[3], u[3];  // u: a unit vector perpendicular to n
    double h;
    void at(double a, double rho, double out[3]) const {
        for (int i = 0; i < 3; ++i) out[i] = mid[i] + a * n[i] + rho * u[i];
    }
};

connector_axis axis_of(vec3 p1, vec3 p2) {
    connector_axis ax{};
    const double d[3] = {double(p2.x) - p1.x, double(p2.y) - p1.y, double(p2.z) - p1.z};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    ax.h = len / 2;
    const double p[3] = {p1.x, p1.y, p1.z};
    for (int i = 0; i < 3; ++i) {
        ax.n[i] = d[i] / len;
        ax.mid[i] = p[i] + d[i] / 2;
    }
    // any vector not parallel to n, made perpendicular
    double t[3] = {1, 0, 0};
    if (std::fabs(ax.n[0]) > 0.9) t[0] = 0, t[1] = 1;
    const double tn = t[0] * ax.n[0] + t[1] * ax.n[1] + t[2] * ax.n[2];
    double ul = 0;
    for (int i = 0; i < 3; ++i) ax.u[i] = t[i] - tn * ax.n[i], ul += ax.u[i] * ax.u[i];
    for (double& c : ax.u) c /= std::sqrt(ul);
    return ax;
}

texture* const marker_texture = reinterpret_cast<texture*>(0x1000);

class Connector : public testing::Test {
protected:
    void SetUp() override {
        reset_pools(f);
        // The scene build applies the material to the scratch record first.
        f.quadric_pool_end->texture = marker_texture;
        f.quadric_pool_end->light_mask = 3;
        f.quadric_pool_end->tex_u = {{5000000, 0, 0}, 0};
    }
    std::unique_ptr<frame_scene> scene_ = std::make_unique<frame_scene>();
    frame_scene& f = *scene_;
};

}  // namespace

// Shape 5 across the four regimes, along different axes: the appended surface
// is the closed-form join with the expected effective k, capped at +-r.
TEST_F(Connector, ShapeFiveRegimes) {
    struct case_row {
        const char* name;
        vec3 p1, p2;
        int result;
        bool appended, capped;
        double k, r;
    };
    const double merged_k = -1.01 / 1.8;
    const case_row cases[] = {
        {"touching: tube", {0, 0, 0}, {2, 0, 0}, 1, true, true, 0, 1},
        {"touching, oblique", {1, 1, 1}, {1 + 1.2f, 1 + 1.6f, 1}, 1, true, true, 0, 1},
        {"apart: neck", {-1.2f, 0, 0}, {1.2f, 0, 0}, 1, true, true, 1, 0.6},
        {"apart, along z", {0, 3, -1.2f}, {0, 3, 1.2f}, 1, true, true, 1, 0.6},
        {"pinched off", {0, 0, 0}, {0, 3.2f, 0}, 1, false, false, 3, 0.4},
        {"overlapping: merged", {-0.8f, 0, 0}, {0.8f, 0, 0}, 0, true, false, merged_k, 0.8 / (1 + merged_k)},
        {"overlapping, oblique", {0, 0, 0}, {0.96f, 1.28f, 0}, 0, true, false, merged_k, 0.8 / (1 + merged_k)},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int result = connector_build(f, c.p1, c.p2, 5.0f);
        EXPECT_EQ(result, c.result);
        const connector_axis ax = axis_of(c.p1, c.p2);
        if (!c.appended) {
            EXPECT_GT(ax.h - 1, c.r);
            EXPECT_EQ(f.quadric_pool_end, f.quadric_pool);
            EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool);
            continue;
        }
        ASSERT_EQ(f.quadric_pool_end, f.quadric_pool + 1);
        const quadric& q = f.quadric_pool[0];
        EXPECT_EQ(q.texture, marker_texture);
        EXPECT_EQ(q.light_mask, 3u);
        EXPECT_EQ(q.tex_u.n.x, 5000000.0f);  // texture planes stay in world coordinates
        EXPECT_EQ(q.tex_u.d, 0.0f);
        EXPECT_EQ(q.k2, 2 * q.k);
        EXPECT_EQ(q.lin2.y, 2 * q.lin.y);
        const double as[] = {0, 0.3, -0.5 * c.r, c.r, -c.r, 1.7};
        const double rhos[] = {0, 0.5, 1, 2};
        for (double a : as)
            for (double rho : rhos) {
                double p[3];
                ax.at(a, rho, p);
                EXPECT_NEAR(eval(q, p), join(c.k, ax.h, ax.mid, ax.n, p), 2e-5) << "a " << a << " rho " << rho;
            }
        EXPECT_EQ(q.clip_begin, f.clipplane_pool);
        if (c.capped) {
            ASSERT_EQ(f.clipplane_pool_end, f.clipplane_pool + 2);
            EXPECT_EQ(q.clip_end, f.clipplane_pool + 2);
            double p[3];
            // The caps lie at a = +r (first) and a = -r (second) and keep the middle.
            ax.at(c.r, 0.7, p);
            EXPECT_NEAR(eval(f.clipplane_pool[0], p), 0, 1e-6);
            ax.at(-c.r, 0.7, p);
            EXPECT_NEAR(eval(f.clipplane_pool[1], p), 0, 1e-6);
            ax.at(0, 0.7, p);
            EXPECT_LT(eval(f.clipplane_pool[0], p), 0);
            EXPECT_LT(eval(f.clipplane_pool[1], p), 0);
            // At the caps the join meets the unit spheres tangentially.
            const double rim = std::sqrt(1 - (ax.h - c.r) * (ax.h - c.r));
            ax.at(c.r, rim, p);
            EXPECT_NEAR(eval(q, p), 0, 1e-5);
            ax.at(-c.r, rim, p);
            EXPECT_NEAR(eval(q, p), 0, 1e-5);
        } else {
            EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool);
            EXPECT_EQ(q.clip_end, f.clipplane_pool);
            // The merged ellipsoid encloses both spheres' far poles.
            double p[3];
            ax.at(ax.h + 1, 0, p);
            EXPECT_LT(eval(q, p), 0);
            ax.at(-ax.h - 1, 0, p);
            EXPECT_LT(eval(q, p), 0);
        }
    }
}

TEST_F(Connector, NeckWaistAndTangentRadius) {
    ASSERT_EQ(connector_build(f, {-1.2f, 0, 0}, {1.2f, 0, 0}, 5.0f), 1);
    const quadric& q = f.quadric_pool[0];
    const double waist[3] = {0, std::sqrt(0.28), 0};
    EXPECT_NEAR(eval(q, waist), 0, 1e-5);
    const double rim[3] = {0.6, 0, 0.8};
    EXPECT_NEAR(eval(q, rim), 0, 1e-5);
}

// Shape 0: k = 0 at every distance, so always the unit-radius tube with its
// caps at the two centres.
TEST_F(Connector, ShapeZeroIsAlwaysATube) {
    const float gaps[] = {0.5f, 1.0f, 1.6f, 2.0f, 3.2f, 6.0f};
    for (float gap : gaps) {
        SCOPED_TRACE(testing::Message() << "distance " << gap);
        SetUp();
        const vec3 p1 = {0.5f, -1, 2}, p2 = {0.5f + gap, -1, 2};
        EXPECT_EQ(connector_build(f, p1, p2, 0.0f), 1);
        ASSERT_EQ(f.quadric_pool_end, f.quadric_pool + 1);
        ASSERT_EQ(f.clipplane_pool_end, f.clipplane_pool + 2);
        const quadric& q = f.quadric_pool[0];
        const double on[3] = {0.5 + gap * 0.3, -1, 3}, inside[3] = {0.5 + gap * 0.5, -1.5, 2};
        EXPECT_NEAR(eval(q, on), 0, 1e-5);
        EXPECT_NEAR(eval(q, inside), -0.75, 1e-5);
        const double c1[3] = {p1.x, 5, 2}, c2[3] = {p2.x, -1, -3};
        EXPECT_NEAR(eval(f.clipplane_pool[0], c2), 0, 1e-6);
        EXPECT_NEAR(eval(f.clipplane_pool[1], c1), 0, 1e-6);
    }
}

// Equality at either threshold: h - 1 == r still builds, r == h + 1 merges.
TEST_F(Connector, ThresholdsAreStrict) {
    // h = 2, k = 1: r = 1 = h - 1.
    EXPECT_EQ(connector_build(f, {0, 0, 0}, {4, 0, 0}, 1.0f), 1);
    EXPECT_EQ(f.quadric_pool_end, f.quadric_pool + 1);
    EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool + 2);
    SetUp();
    // h = 3, k = -0.25 (exactly where the blend starts, so it stays): r = 4 = h + 1.
    EXPECT_EQ(connector_build(f, {0, 0, 0}, {0, 0, 6}, -0.125f), 0);
    EXPECT_EQ(f.quadric_pool_end, f.quadric_pool + 1);
    EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool);
    const double mid[3] = {0, 0, 3};
    EXPECT_EQ(eval(f.quadric_pool[0], mid), -4.0);  // k h^2 / (1 + k) - 1
}

TEST_F(Connector, SwappingTheSpheresGivesTheSameJoin) {
    struct case_row { vec3 p1, p2; };
    const case_row cases[] = {{{0.3f, -1.1f, 2.0f}, {1.9f, 0.4f, 2.7f}}, {{-0.8f, 0.1f, 0}, {0.7f, -0.2f, 0.3f}}};
    for (const case_row& c : cases) {
        SetUp();
        const int r1 = connector_build(f, c.p1, c.p2, 5.0f);
        const quadric a = f.quadric_pool[0];
        const clipplane a0 = f.clipplane_pool[0], a1 = f.clipplane_pool[1];
        const long caps = f.clipplane_pool_end - f.clipplane_pool;
        SetUp();
        const int r2 = connector_build(f, c.p2, c.p1, 5.0f);
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(f.clipplane_pool_end - f.clipplane_pool, caps);
        const quadric& b = f.quadric_pool[0];
        EXPECT_EQ(std::memcmp(&a.sq, &b.sq, offsetof(quadric, clip_begin)), 0) << "coefficients differ";
        if (caps == 2) {
            EXPECT_EQ(std::memcmp(&a0, &f.clipplane_pool[1], sizeof a0), 0);
            EXPECT_EQ(std::memcmp(&a1, &f.clipplane_pool[0], sizeof a1), 0);
        }
    }
}

// A full pool drops the join whole (an uncapped join would be unbounded) but
// the result still decides whether the spheres are drawn.
TEST_F(Connector, FullPoolsDropTheJoinWhole) {
    f.quadric_pool_end = f.quadric_pool + quadric_pool_capacity;
    EXPECT_EQ(connector_build(f, {0, 0, 0}, {2, 0, 0}, 5.0f), 1);
    EXPECT_EQ(f.quadric_pool_end, f.quadric_pool + quadric_pool_capacity);
    EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool);
    EXPECT_EQ(connector_build(f, {-0.8f, 0, 0}, {0.8f, 0, 0}, 5.0f), 0);
    EXPECT_EQ(f.quadric_pool_end, f.quadric_pool + quadric_pool_capacity);

    reset_pools(f);
    f.clipplane_pool_end = f.clipplane_pool + clipplane_pool_capacity - 1;  // room for one cap only
    EXPECT_EQ(connector_build(f, {0, 0, 0}, {2, 0, 0}, 5.0f), 1);
    EXPECT_EQ(f.quadric_pool_end, f.quadric_pool);
    EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool + clipplane_pool_capacity - 1);
    // An uncapped merged ellipsoid still fits.
    EXPECT_EQ(connector_build(f, {-0.8f, 0, 0}, {0.8f, 0, 0}, 5.0f), 0);
    EXPECT_EQ(f.quadric_pool_end, f.quadric_pool + 1);
}
