// Scene build: exposure control, working lights, sphere hiding by connectors,
// pool order and contents, descriptions with their own transform, camera
// space, and the pool capacity guard.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/scene/camera.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/scene.h"

namespace {

double eval(const quadric& q, vec3 p) {
    const double x = p.x, y = p.y, z = p.z;
    return q.sq.x * x * x + q.sq.y * y * y + q.sq.z * z * z + q.cross.x * y * z + q.cross.y * x * z +
           q.cross.z * x * y + q.lin.x * x + q.lin.y * y + q.lin.z * z + q.k;
}

double eval(const clipplane& c, vec3 p) {
    return static_cast<double>(c.n.x) * p.x + static_cast<double>(c.n.y) * p.y + static_cast<double>(c.n.z) * p.z + c.d;
}

const texture* const scene_texture = reinterpret_cast<const texture*>(0x1000);
const texture* const desc_texture = reinterpret_cast<const texture*>(0x2000);

const material scene_material = {scene_texture, {{1000, 0, 0}, 0}, {{0, 0, 1000}, 0}, 0, {1, 2, 3}, 3};
const material desc_material = {desc_texture, {{1000, 0, 0}, 0}, {{0, 500, 0}, 7}, 1024, {0, 0, 0}, 1};

vec3 eye_origin = {0, 0, 0};
vec3 ahead = {0, 0, 1};  // with eye_origin: camera space is world space

class SceneBuild : public testing::Test {
protected:
    void SetUp() override {
        reset_pools(f);
        exposure.exposure_gain = 1.0f;
        exposure.measured_brightness = exposure.target_brightness;  // f = 1
        for (light& l : light_table) l = {};
    }
    // The frame's build, as the frame loop runs it.
    void build(scene* s, float roll) { scene_build(s, roll, light_table, exposure, f); }

    std::unique_ptr<frame_scene> scene_ = std::make_unique<frame_scene>();
    frame_scene& f = *scene_;
    exposure_state exposure;
    light light_table[light_count];
    scene empty_scene(vec3* eye = &eye_origin, vec3* target = &ahead) {
        return {nullptr, nullptr, nullptr, nullptr, &scene_material, nullptr, nullptr, eye, target, &eye_origin, &eye_origin};
    }
};

}  // namespace

TEST_F(SceneBuild, ExposureGainFollowsTheMeasuredBrightness) {
    struct case_row {
        const char* name;
        float gain, measured, want;
        double tol;
    };
    const case_row cases[] = {
        {"on target", 1.0f, 400.0f, 1.0f, 0},
        {"on target keeps any gain", 3.7f, 400.0f, 3.7f, 0},
        {"black frame: infinite ratio", 1.0f, 0.0f, 1.3f, 0},
        {"bright: f 0.5 clamped", 1.0f, 6400.0f, 0.7f, 0},
        {"dark: f 1.5 clamped", 1.0f, 400.0f * 16 / 81, 1.3f, 0},
        {"within the step limits", 1.0f, 1264.1975f, 0.75f, 1e-6},
        {"first frame", 1.0f, 1024.0f, 0.79056942f, 1e-6},
        {"upper gain limit", 4.5f, 0.0f, 5.0f, 0},
        {"lower gain limit", 0.25f, 6400.0f, 0.2f, 0},
        {"held at the upper limit", 5.0f, 0.0f, 5.0f, 0},
        {"held at the lower limit", 0.2f, 6400.0f, 0.2f, 0},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        exposure.exposure_gain = c.gain;
        exposure.measured_brightness = c.measured;
        scene s = empty_scene();
        build(&s, 0);
        if (c.tol == 0) EXPECT_EQ(exposure.exposure_gain, c.want);
        else EXPECT_NEAR(exposure.exposure_gain, c.want, c.tol);
    }
}

// Colours scale by the stored float gain and truncate toward zero.
TEST_F(SceneBuild, LightColoursScaleByTheGain) {
    struct case_row { int32_t colour; float gain; int32_t want; };
    const case_row cases[] = {
        {1000, 1.25f, 1250}, {7, 0.5f, 3}, {1000, 1.3f, 1299}, {-7, 0.5f, -3}, {8000, 5.0f, 40000}, {0, 5.0f, 0},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colour << " at gain " << c.gain);
        SetUp();
        exposure.exposure_gain = c.gain;
        light_table[0].colour[0] = c.colour;  // red of light 0
        light_table[1].colour[1] = c.colour;  // green of light 1
        light_table[31].colour[2] = c.colour; // blue of the last light
        scene s = empty_scene();
        build(&s, 0);
        EXPECT_EQ(f.working_lights[0].colour[0], c.want);
        EXPECT_EQ(f.working_lights[1].colour[1], c.want);
        EXPECT_EQ(f.working_lights[31].colour[2], c.want);
        EXPECT_EQ(f.working_lights[0].colour[1], 0);
        EXPECT_EQ(light_table[0].colour[0], c.colour) << "the source table is not scaled";
    }
}

// Lights 0 and 1 sit where the scene says, the rest at the world origin; all
// come out in camera space.
TEST_F(SceneBuild, LightPositionsInCameraSpace) {
    vec3 eye = {1, 2, 3}, target = {1, 2, 10};  // axes are the world's: camera space is a shift
    vec3 lamp = {4, 5, 6};
    scene s = empty_scene(&eye, &target);
    s.light0 = &lamp;
    s.light1 = &eye;
    light_table[5].position = {9, 9, 9};  // never written by the show; the build ignores it too
    build(&s, 0);
    EXPECT_EQ(f.working_lights[0].position.x, 3.0f);
    EXPECT_EQ(f.working_lights[0].position.y, 3.0f);
    EXPECT_EQ(f.working_lights[0].position.z, 3.0f);
    EXPECT_EQ(f.working_lights[1].position.x, 0.0f);
    EXPECT_EQ(f.working_lights[1].position.z, 0.0f);
    for (int i = 2; i < light_count; ++i) {
        if (i == 5) continue;
        EXPECT_EQ(f.working_lights[i].position.x, -1.0f) << "light " << i;
        EXPECT_EQ(f.working_lights[i].position.y, -2.0f) << "light " << i;
        EXPECT_EQ(f.working_lights[i].position.z, -3.0f) << "light " << i;
        EXPECT_EQ(f.working_lights[i].colour[0], 0) << "light " << i;
    }
    EXPECT_EQ(f.working_lights[5].position.x, 8.0f);
}

// A sphere stays alive only if every connector touching it returns 1; a
// sphere without connectors is always drawn; alive is recomputed every build.
// The pool holds connectors, then alive spheres, then descriptions.
TEST_F(SceneBuild, MergingConnectorHidesBothSpheres) {
    sphere spheres[4] = {{{0, 0, 0}, 0}, {{1.6f, 0, 0}, 0}, {{0, 0, 2}, 0}, {{10, 10, 10}, 0}};
    connector connectors[2] = {{&spheres[0], &spheres[1], 5.0f}, {&spheres[0], &spheres[2], 5.0f}};
    quadricdesc descs[1] = {{{0, 1, 0}, {0, 0, 0}, {0, 0, 0}, -64, &desc_material, nullptr, nullptr, nullptr}};
    scene s = empty_scene();
    s.spheres_begin = spheres;
    s.spheres_end = spheres + 4;
    s.connectors_begin = connectors;
    s.connectors_end = connectors + 2;
    s.descs_begin = descs;
    s.descs_end = descs + 1;

    build(&s, 0);
    EXPECT_EQ(spheres[0].alive, 0) << "hidden although its other connector returned 1";
    EXPECT_EQ(spheres[1].alive, 0);
    EXPECT_EQ(spheres[2].alive, 1);
    EXPECT_EQ(spheres[3].alive, 1) << "no connectors: always drawn";
    ASSERT_EQ(f.quadric_pool_end - f.quadric_pool, 5);  // ellipsoid, tube, s2, s3, description
    EXPECT_EQ(f.clipplane_pool_end - f.clipplane_pool, 2);
    EXPECT_EQ(f.quadric_pool[0].clip_begin, f.quadric_pool[0].clip_end) << "merged ellipsoid has no caps";
    EXPECT_EQ(f.quadric_pool[1].clip_begin, f.clipplane_pool);
    EXPECT_EQ(f.quadric_pool[1].clip_end, f.clipplane_pool + 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.quadric_pool[i].texture, scene_texture) << i;
        EXPECT_EQ(f.quadric_pool[i].ambient[2], 3) << i;
        EXPECT_EQ(f.quadric_pool[i].light_mask, 3u) << i;
    }
    const sphere* drawn[2] = {&spheres[2], &spheres[3]};
    for (int i = 0; i < 2; ++i) {
        const quadric& q = f.quadric_pool[2 + i];
        const vec3 c = drawn[i]->centre;
        EXPECT_EQ(q.sq.y, 1.0f);
        EXPECT_EQ(q.lin.x, -2 * c.x);
        EXPECT_EQ(q.lin.z, -2 * c.z);
        EXPECT_EQ(q.k, c.x * c.x + c.y * c.y + c.z * c.z - 1);
        EXPECT_EQ(q.lin2.z, 2 * q.lin.z);
        EXPECT_EQ(q.clip_begin, nullptr);
        EXPECT_EQ(q.clip_end, nullptr);
    }
    const quadric& d = f.quadric_pool[4];
    EXPECT_EQ(d.texture, desc_texture);
    EXPECT_EQ(d.reflective, 1024);
    EXPECT_EQ(d.tex_v.d, 7.0f);
    EXPECT_EQ(d.k, -64.0f);
    EXPECT_EQ(d.k2, -128.0f);

    // Next frame: s1 has moved away, the neck pinches off, every sphere is back.
    spheres[1].centre = {10, 0, 0};
    reset_pools(f);
    build(&s, 0);
    for (const sphere& sp : spheres) EXPECT_EQ(sp.alive, 1);
    EXPECT_EQ(f.quadric_pool_end - f.quadric_pool, 6);  // tube, four spheres, description
}

TEST_F(SceneBuild, EmptySceneStillUpdatesGainAndLights) {
    exposure.measured_brightness = 0;
    light_table[0].colour[0] = 1000;
    scene s = empty_scene();
    build(&s, 0);
    EXPECT_EQ(f.quadric_pool_end, f.quadric_pool);
    EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool);
    EXPECT_EQ(exposure.exposure_gain, 1.3f);
    EXPECT_EQ(f.working_lights[0].colour[0], 1299);
}

// A description's own transform (world -> description coordinates) moves the
// surface, its clip planes and its texture planes; its static planes are
// copied, never changed. A description without planes gets an empty range at
// the clip cursor.
TEST_F(SceneBuild, DescriptionsWithTransformAndClipPlanes) {
    static const clipplane cut[2] = {{{1, 0, 0}, 0}, {{0, -1, 0}, -0.5f}};  // x <= 0, y >= -0.5
    static const xform shift = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-5, 0, 0}};  // desc origin at world x = 5
    quadricdesc descs[2] = {
        {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}, -1, &desc_material, cut, cut + 2, &shift},
        {{0, -1, 0}, {0, 0, 0}, {0, 0, 0}, 64, &desc_material, nullptr, nullptr, nullptr},
    };
    scene s = empty_scene();
    s.descs_begin = descs;
    s.descs_end = descs + 2;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        reset_pools(f);
        build(&s, 0);
        ASSERT_EQ(f.quadric_pool_end - f.quadric_pool, 2);
        ASSERT_EQ(f.clipplane_pool_end - f.clipplane_pool, 2);
        const quadric& q = f.quadric_pool[0];
        EXPECT_EQ(eval(q, {6, 0, 0}), 0.0);
        EXPECT_EQ(eval(q, {5, 0, 0}), -1.0);
        EXPECT_EQ(q.clip_begin, f.clipplane_pool);
        EXPECT_EQ(q.clip_end, f.clipplane_pool + 2);
        EXPECT_EQ(f.clipplane_pool[0].d, -5.0f);  // x <= 5
        EXPECT_EQ(f.clipplane_pool[1].d, -0.5f);
        EXPECT_EQ(q.tex_u.d, -5000.0f);         // texture follows the description
        EXPECT_EQ(q.tex_v.d, 7.0f);
        EXPECT_EQ(cut[0].d, 0.0f);
        const quadric& plain = f.quadric_pool[1];
        EXPECT_EQ(plain.clip_begin, f.clipplane_pool_end);
        EXPECT_EQ(plain.clip_end, f.clipplane_pool_end);
        EXPECT_EQ(plain.tex_u.d, 0.0f);
    }
}

// Everything ends in camera space: each quadric, clip plane, texture plane and
// light keeps its value at points moved by point_transform with the camera.
TEST_F(SceneBuild, CameraSpaceMatchesTheWorldBuild) {
    sphere spheres[3] = {{{2, 1, 5}, 0}, {{3.92f, 1, 6.44f}, 0}, {{-4, 0, 9}, 0}};  // s0-s1: a neck
    connector connectors[1] = {{&spheres[0], &spheres[1], 5.0f}};
    static const clipplane cut[1] = {{{0, 1, 0}, -1.5f}};
    static const xform spin = {{0.6f, 0, -0.8f}, {0, 1, 0}, {0.8f, 0, 0.6f}, {0, 0, 0}};
    quadricdesc descs[1] = {{{1, 7, 1}, {0, 0, 0}, {0, 0, 0}, -36, &desc_material, cut, cut + 1, &spin}};
    vec3 eye = {1, 2, 3}, target = {4, -1, 7}, lamp = {-3, 4, 0};
    const float roll = 0.3f;

    scene s = {spheres, spheres + 3, connectors, connectors + 1, &scene_material, descs, descs + 1,
               &eye_origin, &ahead, &lamp, &eye};
    build(&s, 0);
    const std::vector<quadric> world_q(f.quadric_pool, f.quadric_pool_end);
    const std::vector<clipplane> world_p(f.clipplane_pool, f.clipplane_pool_end);
    const light world_l[2] = {f.working_lights[0], f.working_lights[1]};

    reset_pools(f);
    s.eye = &eye;
    s.target = &target;
    build(&s, roll);
    ASSERT_EQ(f.quadric_pool_end - f.quadric_pool, static_cast<long>(world_q.size()));
    ASSERT_EQ(f.clipplane_pool_end - f.clipplane_pool, static_cast<long>(world_p.size()));
    ASSERT_EQ(world_q.size(), 5u);  // neck, three spheres, description
    ASSERT_EQ(world_p.size(), 3u);  // two caps, the band plane
    const xform cam = camera_frame(eye, target, roll);
    const vec3 probes[] = {{2, 1, 5}, {0, 0, 0}, {2.9f, 1.5f, 5.7f}, {-3, 0.5f, 8}, {1, 2, 3}};
    for (vec3 p : probes) {
        vec3 v = p;
        point_transform(v, cam);
        for (size_t i = 0; i < world_q.size(); ++i) {
            const double w = eval(world_q[i], p);
            EXPECT_NEAR(eval(f.quadric_pool[i], v), w, 1e-4 * (1 + std::fabs(w))) << "quadric " << i;
            EXPECT_NEAR(eval(f.quadric_pool[i].tex_u, v), eval(world_q[i].tex_u, p), 2e-2) << "tex_u " << i;
            EXPECT_NEAR(eval(f.quadric_pool[i].tex_v, v), eval(world_q[i].tex_v, p), 2e-2) << "tex_v " << i;
        }
        for (size_t i = 0; i < world_p.size(); ++i)
            EXPECT_NEAR(eval(f.clipplane_pool[i], v), eval(world_p[i], p), 1e-5) << "plane " << i;
    }
    for (int i = 0; i < 2; ++i) {
        vec3 want = world_l[i].position;
        point_transform(want, cam);
        EXPECT_EQ(f.working_lights[i].position.x, want.x) << "light " << i;
        EXPECT_EQ(f.working_lights[i].position.y, want.y) << "light " << i;
        EXPECT_EQ(f.working_lights[i].position.z, want.z) << "light " << i;
    }
    EXPECT_NEAR(f.working_lights[1].position.z, 0, 1e-6) << "a light at the eye sits at the camera origin";
}

// Producers stop at the capacity: extra spheres are dropped, and a description
// that cannot have all its planes (or its quadric) is dropped whole.
TEST_F(SceneBuild, PoolCapacityGuard) {
    std::vector<sphere> many(quadric_pool_capacity + 6);
    for (size_t i = 0; i < many.size(); ++i) many[i].centre = {static_cast<float>(i) * 3, 0, 50};
    static const clipplane one[1] = {{{0, 1, 0}, 0}};
    quadricdesc late[1] = {{{0, 1, 0}, {0, 0, 0}, {0, 0, 0}, -1, &desc_material, one, one + 1, nullptr}};
    scene s = empty_scene();
    s.spheres_begin = many.data();
    s.spheres_end = many.data() + many.size();
    s.descs_begin = late;
    s.descs_end = late + 1;
    build(&s, 0);
    EXPECT_EQ(f.quadric_pool_end, f.quadric_pool + quadric_pool_capacity);
    EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool) << "the dropped description's plane is taken back";
    EXPECT_EQ(f.quadric_pool[quadric_pool_capacity - 1].lin.x, -2.0f * (quadric_pool_capacity - 1) * 3);

    std::vector<clipplane> too_many(clipplane_pool_capacity + 10, clipplane{{0, 1, 0}, -1});
    quadricdesc descs[2] = {
        {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}, -1, &desc_material, too_many.data(), too_many.data() + too_many.size(), nullptr},
        late[0],
    };
    reset_pools(f);
    s = empty_scene();
    s.descs_begin = descs;
    s.descs_end = descs + 2;
    build(&s, 0);
    ASSERT_EQ(f.quadric_pool_end, f.quadric_pool + 1);
    EXPECT_EQ(f.clipplane_pool_end, f.clipplane_pool + 1);
    EXPECT_EQ(f.quadric_pool[0].clip_begin, f.clipplane_pool);
    EXPECT_EQ(f.quadric_pool[0].clip_end, f.clipplane_pool + 1);
    EXPECT_EQ(f.clipplane_pool[0].d, 0.0f);
}
