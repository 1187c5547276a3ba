// Camera frame: axes for known configurations, orthonormality, roll sense.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/scene/camera.h"

namespace {

// With a tolerance of 0, EXPECT_NEAR passes on equal values alone, so the table rows below that
// give 0 demand exact floats.
void expect_vec(vec3 got, vec3 want, double tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// The components are widened before they are multiplied, so the checks add no float rounding of
// their own to the axes they measure.
double dot(vec3 a, vec3 b) { return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z; }

}  // namespace

TEST(CameraFrame, KnownConfigurations) {
    struct case_row {
        const char* name;
        vec3 eye, target;
        float roll;
        vec3 r0, r1, r2;
        double tol;  // 0: exact
    };
    // The float nearest to pi/2 is about 4.4e-8 too large, so its cosine is not zero, and doubling
    // it doubles the error to about 8.7e-8. That is why the two roll rows need 1e-7 where the
    // others are exact.
    const float half_pi = static_cast<float>(std::numbers::pi / 2);
    const case_row cases[] = {
        {"straight ahead", {0, 0, 0}, {0, 0, 5}, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
        {"along +x", {0, 0, 0}, {5, 0, 0}, 0, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, 0},
        {"along -z", {0, 0, 0}, {0, 0, -2}, 0, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0},
        {"moved eye", {3, -2, 7}, {3, -2, 8}, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
        {"far target", {0, 0, 0}, {0, 0, 4000}, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
        {"roll quarter turn", {0, 0, 0}, {0, 0, 5}, half_pi, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, 1e-7},
        {"roll half turn", {0, 0, 0}, {0, 0, 5}, 2 * half_pi, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 1e-7},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.name);
        const xform x = camera_frame(c.eye, c.target, c.roll);
        expect_vec(x.r0, c.r0, c.tol, "r0");
        expect_vec(x.r1, c.r1, c.tol, "r1");
        expect_vec(x.r2, c.r2, c.tol, "r2");
        // The position row must be the eye unchanged, so it is compared exactly even where the
        // axes have a tolerance.
        EXPECT_EQ(x.r3.x, c.eye.x);
        EXPECT_EQ(x.r3.y, c.eye.y);
        EXPECT_EQ(x.r3.z, c.eye.z);
    }
}

// General views: right-handed orthonormal axes, forward toward the target,
// right horizontal before roll, and only the direction to the target counts.
TEST(CameraFrame, AxesAreOrthonormalAndFollowTheTarget) {
    struct case_row { vec3 eye, target; float roll; };
    // The last row has a horizontal part of only about 0.022 beside a height of 3, and that small
    // part alone decides where the horizontal right axis points.
    const case_row cases[] = {
        {{1, 2, 3}, {4, -1, 7}, 0},
        {{1, 2, 3}, {4, -1, 7}, 0.3f},
        {{-10, 5, 0.5f}, {2, 6, -9}, -1.2f},
        {{0, 0, 0}, {0.01f, 3, 0.02f}, 2.5f},  // steep, not vertical
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(testing::Message() << "roll " << c.roll);
        const xform x = camera_frame(c.eye, c.target, c.roll);
        EXPECT_NEAR(dot(x.r0, x.r0), 1, 1e-6);
        EXPECT_NEAR(dot(x.r1, x.r1), 1, 1e-6);
        EXPECT_NEAR(dot(x.r2, x.r2), 1, 1e-6);
        EXPECT_NEAR(dot(x.r0, x.r1), 0, 1e-6);
        EXPECT_NEAR(dot(x.r0, x.r2), 0, 1e-6);
        EXPECT_NEAR(dot(x.r1, x.r2), 0, 1e-6);
        // Unit length and right angles would also hold for a mirrored frame. The order r0 x r1
        // gives +r2 for a right-handed one and -r2 for its mirror image.
        const vec3 fwd = vec_cross(x.r0, x.r1);
        expect_vec(fwd, x.r2, 1e-6, "r0 x r1 = r2");
        const vec3 d = {c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z - c.eye.z};
        // For a unit r2 this product reaches the length of d only when both point the same way.
        // The tolerance grows with that length: d = (3, -3, 4) is 5.83 long and may be off by
        // 5.8e-5.
        EXPECT_NEAR(dot(x.r2, d), std::sqrt(dot(d, d)), 1e-5 * std::sqrt(dot(d, d)));
        const vec3 far = {c.eye.x + 3 * d.x, c.eye.y + 3 * d.y, c.eye.z + 3 * d.z};
        const xform y = camera_frame(c.eye, far, c.roll);
        expect_vec(y.r0, x.r0, 1e-6, "r0 independent of distance");
        expect_vec(y.r1, x.r1, 1e-6, "r1 independent of distance");
        expect_vec(y.r2, x.r2, 1e-6, "r2 independent of distance");
        // Without roll the right axis is horizontal and up points up.
        const xform flat = camera_frame(c.eye, c.target, 0);
        EXPECT_NEAR(flat.r0.y, 0, 1e-7);
        EXPECT_GT(flat.r1.y, 0);
        // A positive roll turns r0 toward the unrolled r1.
        if (c.roll != 0) {
            // Sine and cosine together fix the angle. For a roll of 2.5 the sine 0.598 would also
            // fit 0.64, but the cosine -0.801 would not.
            EXPECT_NEAR(dot(x.r0, flat.r1), std::sin(c.roll), 1e-6);
            EXPECT_NEAR(dot(x.r0, flat.r0), std::cos(c.roll), 1e-6);
        }
    }
}

// Here r2 is about (0, 0.0995, 0.995), so r1 must be about (0, 0.995, -0.0995). With the wrong
// sign on z their product would be near 0.2 instead of 0.
TEST(CameraFrame, TargetSlightlyAboveTiltsUpBackwards) {
    const xform x = camera_frame({0, 0, 0}, {0, 0.5f, 5}, 0);
    EXPECT_GT(x.r1.y, 0);
    EXPECT_LT(x.r1.z, 0);
    EXPECT_EQ(x.r1.x, 0);
    EXPECT_NEAR(dot(x.r1, x.r2), 0, 1e-7);
    EXPECT_GT(x.r2.y, 0);
}
