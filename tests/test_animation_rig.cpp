// The animation rig: known values of its formulas, the float roundings that feed
// them, what cam_drop moves (and nothing else), and the scene-4 target's lag.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "show/animation_rig.h"
#include "show/show_state.h"

namespace {

// A show's rig variables, run through the rig one frame at a time.
struct AnimationRig : ::testing::Test {
    // The record is large: on the heap with the fixture, zero as at start-up.
    std::unique_ptr<show_record> record = std::make_unique<show_record>();
    show_record& show = *record;
    vec3 &eye1 = show.eye1, &target1 = show.target1, &eye2 = show.eye2, &target2 = show.target2;
    vec3 &eye3 = show.eye3, &target3 = show.target3, &eye4 = show.eye4, &target4 = show.target4;
    vec3 &eye5 = show.eye5, &target5 = show.target5;
    vec3 &lamp12 = show.lamp12, &lamp3 = show.lamp3, &lamp4 = show.lamp4, &lamp5 = show.lamp5;
    vec3& lamp_zero = show.lamp_zero;
    sphere (&spheres3)[5] = show.spheres3;
    sphere (&spheres4)[3] = show.spheres4;
    xform& spin_frame = show.spin_frame;

    void run(float p, float d = 0) {
        show.anim_phase = p;
        show.cam_drop = d;
        animation_rig(show);
    }

    // Every output the rig writes, flattened, in a fixed order.
    struct output {
        const char* name;
        const float* values;
        int count;
    };
    std::vector<output> outputs() const {
        return {
            {"eye1", &eye1.x, 3},       {"target1", &target1.x, 3}, {"lamp12", &lamp12.x, 3},
            {"eye2", &eye2.x, 3},       {"target2", &target2.x, 3}, {"lamp3", &lamp3.x, 3},
            {"eye3", &eye3.x, 3},       {"target3", &target3.x, 3}, {"eye5", &eye5.x, 3},
            {"target5", &target5.x, 3}, {"lamp5", &lamp5.x, 3},     {"eye4", &eye4.x, 3},
            {"target4", &target4.x, 3}, {"lamp4", &lamp4.x, 3},     {"spin_frame", &spin_frame.r0.x, 12},
            {"lamp_zero", &lamp_zero.x, 3},
        };
    }
    std::vector<float> snapshot() const {
        std::vector<float> all;
        for (const output& o : outputs()) all.insert(all.end(), o.values, o.values + o.count);
        for (const sphere& s : spheres3) all.insert(all.end(), {s.centre.x, s.centre.y, s.centre.z});
        for (const sphere& s : spheres4) all.insert(all.end(), {s.centre.x, s.centre.y, s.centre.z});
        return all;
    }
};

TEST(Wobble, KnownValueAtZero) { EXPECT_NEAR(wobble(0), 0.2519025, 1e-7); }

TEST_F(AnimationRig, ValuesAtPhaseZero) {
    run(0);
    EXPECT_EQ(eye1.x, 1.0f);
    EXPECT_EQ(eye1.y, 0.0f);
    EXPECT_EQ(eye1.z, 0.0f);
    // k1 = 1.5 at p = 0, so eye3.y = 1.5 * 3 exactly.
    EXPECT_NEAR(eye3.x, 0.4257, 1e-4);
    EXPECT_EQ(eye3.y, 4.5f);
    EXPECT_NEAR(eye3.z, 4.9294, 1e-4);
    EXPECT_EQ(eye5.y, 0.8f) << "k2 = 0.4";
    EXPECT_EQ(eye4.y, 1.0f) << "k3 = 0.5";
    EXPECT_EQ(spheres3[0].centre.x, static_cast<float>(-3 * std::cos(1.567)));
    EXPECT_EQ(spheres3[0].centre.y, 0.0f);
    EXPECT_EQ(spheres3[0].centre.z, static_cast<float>(3 * std::sin(0.761)));
    // The spin frame is the identity at p = 0.
    EXPECT_EQ(spin_frame.r0.x, 1.0f);
    EXPECT_EQ(spin_frame.r1.y, 1.0f);
    EXPECT_EQ(spin_frame.r2.z, 1.0f);
    EXPECT_EQ(spin_frame.r0.z, 0.0f);
}

TEST_F(AnimationRig, ValuesAtPhaseOne) {
    run(1);
    EXPECT_NEAR(eye1.x, 85.1471, 1e-4);
    EXPECT_EQ(eye1.y, 0.0f);
    EXPECT_NEAR(eye1.z, 45.9698, 1e-4);
    // The wobble arguments are rounded to float before the call: a = p + 4.12326.
    const double k1 = static_cast<float>(1.5 * std::exp(0.7 * std::sin(0.7234241)));
    EXPECT_NEAR(k1, 2.384129, 1e-6);
    EXPECT_EQ(eye3.x, static_cast<float>(k1 * (3 * std::sin(1.0) + 0.3 * wobble(static_cast<float>(1 + 4.12326)))));
    // The spin frame's rows: r0.z and r2.x use the factor 2.345345, the cosines 2.343345.
    EXPECT_EQ(spin_frame.r0.z, static_cast<float>(std::sin(2.345345)));
    EXPECT_EQ(spin_frame.r2.z, static_cast<float>(std::cos(2.343345)));
    EXPECT_EQ(spin_frame.r1.z, 0.0f);
    EXPECT_EQ(spin_frame.r3.x, 0.0f);
}

TEST_F(AnimationRig, CamDropLowersOnlyTheEyesOfScenes3And4) {
    const float p = 1;
    run(p, 0);
    const std::vector<float> base = snapshot();
    const vec3 eye3_base = eye3, eye4_base = eye4;
    for (sphere& s : spheres4) s.centre = {0, 0, 0};  // same previous frame for target4
    run(p, 1);
    const std::vector<float> dropped = snapshot();

    EXPECT_NEAR(eye3_base.y - eye3.y, 2.384129, 1e-5) << "by k1";
    EXPECT_NEAR(eye4_base.y - eye4.y, 0.5 * std::exp(0.4 * std::sin(0.7234241)), 1e-6) << "by k3";
    const size_t eye3_y = 6 * 3 + 1, eye4_y = 11 * 3 + 1;  // positions in the snapshot
    for (size_t i = 0; i < base.size(); ++i) {
        if (i == eye3_y || i == eye4_y) continue;
        EXPECT_EQ(base[i], dropped[i]) << "value " << i << " of the outputs moved with cam_drop";
    }
}

TEST_F(AnimationRig, Target4IsTheCentroidOfThePreviousFramesSpheres) {
    run(3);
    EXPECT_EQ(target4.x, 0.0f) << "first frame: centroid of the zero start values";
    EXPECT_EQ(target4.y, 0.0f);
    EXPECT_EQ(target4.z, 0.0f);
    sphere before[3];
    std::memcpy(before, spheres4, sizeof before);

    run(5);
    auto mean = [](float a, float b, float c) {
        return static_cast<float>((static_cast<double>(a) + b + c) * (1.0 / 3.0));
    };
    EXPECT_EQ(target4.x, mean(before[0].centre.x, before[1].centre.x, before[2].centre.x));
    EXPECT_EQ(target4.y, mean(before[0].centre.y, before[1].centre.y, before[2].centre.y));
    EXPECT_EQ(target4.z, mean(before[0].centre.z, before[1].centre.z, before[2].centre.z));
    EXPECT_NE(target4.x, mean(spheres4[0].centre.x, spheres4[1].centre.x, spheres4[2].centre.x))
        << "must lag one frame behind the spheres";
}

TEST_F(AnimationRig, LampZeroIsNeverWritten) {
    for (float p : {0.0f, 1.0f, -12.0f, 40.0f, 48.0f}) {
        run(p, 8);
        EXPECT_EQ(lamp_zero.x, 0.0f);
        EXPECT_EQ(lamp_zero.y, 0.0f);
        EXPECT_EQ(lamp_zero.z, 0.0f);
    }
}

}  // namespace
