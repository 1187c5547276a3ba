// The built-in show, played frame by frame as the frame loop does (timeline
// step, rig, scene build): the state it leaves at known music times,
// and the size of the frames its content builds.
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "engine/scene/frame_scene.h"
#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"
#include "engine/timeline/timeline.h"
#include "show/show_frame.h"
#include "show/show_script.h"
#include "show/show_state.h"
#include "show_data.h"

namespace {

constexpr float frame_step = 0.25f;  // rows per frame; lands exactly on every event time

// One show, played as the frame loop plays it, frame after frame.
struct ShowScript : ::testing::Test {
    std::unique_ptr<show_state> show = built_show_data().new_show();
    std::unique_ptr<frame_scene> frame_scene_ = std::make_unique<frame_scene>();
    frame_scene& f = *frame_scene_;
    exposure_state exposure;
    float next_row = 0;
    // The show's variables under their own names.
    scene*& cur_scene = show->cur_scene;
    float &fov_scale = show->fov_scale, &anim_phase = show->anim_phase, &cam_roll = show->cam_roll;
    const uint8_t*& mask_image = show->mask_image;
    int32_t &glow_mode = show->glow_mode, &quit_flag = show->quit_flag;
    scene &scene1 = show->scene1, &scene2 = show->scene2, &scene3 = show->scene3, &scene4 = show->scene4,
          &scene5 = show->scene5;
    quadricdesc (&scene3_descs)[1] = show->scene3_descs;
    quadricdesc (&scene5_descs)[8] = show->scene5_descs;
    sphere (&spheres3)[5] = show->spheres3;

    // The frame loop's set-up before the first frame.
    void SetUp() override { show_setup(*show); }

    int quadric_count() const { return f.quadric_count(); }
    int plane_count() const { return static_cast<int>(f.clipplane_pool_end - f.clipplane_pool); }
    float row_time() const { return show->tl.row_time; }

    void frame(float t) {
        show_step(*show, t);
        show_build(*show, exposure, f);
    }

    // Plays frames up to and including row t; after_frame sees each one.
    void play_to(float t, const std::function<void()>& after_frame = {}) {
        for (; next_row <= t; next_row += frame_step) {
            frame(next_row);
            if (after_frame) after_frame();
        }
    }

    void expect_colour(int index, int32_t r, int32_t g, int32_t b) const {
        const light& l = show->light_table[index];
        EXPECT_EQ(l.colour[0], r) << "light " << index << " red";
        EXPECT_EQ(l.colour[1], g) << "light " << index << " green";
        EXPECT_EQ(l.colour[2], b) << "light " << index << " blue";
    }
};

TEST_F(ShowScript, SetUpBeforeTheFirstFrame) {
    EXPECT_EQ(cur_scene, &scene5);
    expect_colour(0, 1000, 0, 4000);
    expect_colour(1, 8000, 3000, 0);
    EXPECT_EQ(show->tl.tl_cursor, &show_script[0]);
    EXPECT_EQ(show->tl.active_list.count, 0);
    EXPECT_EQ(show_script[show_event_count].start, 10000.0f);
    EXPECT_EQ(show_script[show_event_count].action, nullptr);
    for (int i = 1; i <= show_event_count; ++i)
        EXPECT_LE(show_script[i - 1].start, show_script[i].start) << "table must be sorted at event " << i;
}

TEST_F(ShowScript, StateAtKnownRows) {
    struct checkpoint {
        float row;
        std::function<void()> check;
    } checkpoints[] = {
        {0, [&] {
             EXPECT_EQ(cur_scene, &scene1) << "row 0 replaces the set-up scene";
             expect_colour(0, 0, 0, 0);
             expect_colour(1, 0, 0, 0);
         }},
        {32, [&] {
             expect_colour(0, 0, 500, 2000);
             expect_colour(1, 1250, 0, 500);
             EXPECT_EQ(fov_scale, 1.75f);
             EXPECT_FLOAT_EQ(anim_phase, 4.05f);
             EXPECT_NEAR(cam_roll, 0.8214, 1e-4);
             EXPECT_EQ(glow_mode, 1);
             EXPECT_EQ(cur_scene, &scene1);
             EXPECT_EQ(mask_image, nullptr);
         }},
        {80, [&] { EXPECT_EQ(mask_image, show->mask_data); }},
        {96, [&] { EXPECT_EQ(mask_image, nullptr); }},
        {128, [&] {
             EXPECT_EQ(cur_scene, &scene2);
             EXPECT_EQ(glow_mode, 0);
             EXPECT_NEAR(cam_roll, 1 - 2.5 * 128 / 448, 1e-6) << "the running roll overwrites the one-shot -0.5";
         }},
        // A frame exactly at 384 runs the 144..384 zoom after the one-shot 1.
        {400, [&] { EXPECT_EQ(fov_scale, 1.5f); }},
        {416, [&] { EXPECT_EQ(fov_scale, 0.7f); }},
        {448, [&] {
             EXPECT_EQ(cur_scene, &scene3);
             EXPECT_EQ(fov_scale, 0.9f) << "the zero-length event runs in a frame exactly at 448";
         }},
        {672, [&] {
             const quadricdesc& d = scene3_descs[0];
             EXPECT_EQ(d.sq.x, -0.5f);
             EXPECT_EQ(d.sq.y, -0.5f);
             EXPECT_EQ(d.sq.z, -0.5f);
             EXPECT_EQ(d.lin.y, 20.0f);
             EXPECT_EQ(d.k, 200.0f);
         }},
        {1471.75f, [&] { EXPECT_EQ(scene5.descs_end - scene5.descs_begin, 3); }},
        {1472, [&] { EXPECT_EQ(scene5.descs_end - scene5.descs_begin, 8); }},
        {1599.75f, [&] { EXPECT_EQ(quit_flag, 0); }},
        {1600, [&] {
             EXPECT_EQ(quit_flag, 1);
             EXPECT_EQ(cur_scene, &scene5);
             EXPECT_FLOAT_EQ(anim_phase, 20.0f);
         }},
    };
    for (const checkpoint& c : checkpoints) {
        play_to(c.row);
        SCOPED_TRACE(::testing::Message() << "row_time " << c.row);
        c.check();
    }
}

TEST_F(ShowScript, FramesSkippingRow384KeepTheOneShotZoom) {
    play_to(383.75f);
    frame(384.25f);
    EXPECT_EQ(fov_scale, 1.0f);
}

TEST_F(ShowScript, ResetUndoesTheScriptsChangesToTheContent) {
    play_to(1500);
    ASSERT_EQ(scene3_descs[0].sq.x, -1.0f);
    ASSERT_EQ(scene5.descs_end, scene5_descs + 8);
    show->reset();
    EXPECT_EQ(scene3_descs[0].sq.x, 0.0f);
    EXPECT_EQ(scene3_descs[0].sq.y, -1.0f);
    EXPECT_EQ(scene3_descs[0].lin.y, 40.0f);
    EXPECT_EQ(scene3_descs[0].k, 0.0f);
    EXPECT_EQ(scene5.descs_end, scene5_descs + 3);
}

// What each scene builds over the whole show, and that no frame comes near
// the pools' capacity.
TEST_F(ShowScript, FrameSizesOverTheWholeShow) {
    struct sizes {
        int min_quadrics = 1 << 30, max_quadrics = 0, min_planes = 1 << 30, max_planes = 0;
    };
    const scene* scenes[] = {&scene1, &scene2, &scene3, &scene4, &scene5};
    sizes per_scene[5];
    sizes scene5_early, scene5_late;
    auto note = [this](sizes& s) {
        s.min_quadrics = std::min(s.min_quadrics, quadric_count());
        s.max_quadrics = std::max(s.max_quadrics, quadric_count());
        s.min_planes = std::min(s.min_planes, plane_count());
        s.max_planes = std::max(s.max_planes, plane_count());
    };
    play_to(1600, [&] {
        const int i = static_cast<int>(std::find(std::begin(scenes), std::end(scenes), cur_scene) - scenes);
        ASSERT_LT(i, 5) << "the show always has a scene at row " << row_time();
        note(per_scene[i]);
        if (cur_scene == &scene5) note(row_time() < 1472 ? scene5_early : scene5_late);
    });

    for (int i : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "scene " << i + 1);
        EXPECT_EQ(per_scene[i].min_quadrics, 5);
        EXPECT_EQ(per_scene[i].max_quadrics, 5);
        EXPECT_EQ(per_scene[i].max_planes, 4) << "the band of the mirror ring, twice";
    }
    EXPECT_EQ(scene5_early.min_quadrics, 3);
    EXPECT_EQ(scene5_early.max_quadrics, 3);
    EXPECT_EQ(scene5_early.max_planes, 2);
    EXPECT_EQ(scene5_late.min_quadrics, 8);
    EXPECT_EQ(scene5_late.max_quadrics, 8);
    EXPECT_EQ(scene5_late.max_planes, 2);
    EXPECT_LE(per_scene[2].max_quadrics, 16);
    EXPECT_LE(per_scene[2].max_planes, 20);
    EXPECT_GE(per_scene[2].min_quadrics, 2) << "the morphing description and at least one body";
    EXPECT_LE(per_scene[3].max_quadrics, 7);
    EXPECT_LE(per_scene[3].max_planes, 6);
}

// The largest frame the content can build: scene 3 with every pair of its five
// spheres joined by a capped connector and all five spheres alive. The show's
// sphere paths do not reach this arrangement, so the test places the spheres.
TEST_F(ShowScript, LargestFrameIsScene3WithAllConnectorsCapped) {
    play_to(500);
    ASSERT_EQ(cur_scene, &scene3);
    // A triangular bipyramid: every pair of centres is 2.15 to 2.84 apart, close
    // enough for a neck with caps and far enough for the spheres to stay apart.
    const float a = 2.8f, rc = a / std::sqrt(3.0f), z = 1.42f;
    const vec3 centres[5] = {
        {rc, 0, 0}, {-rc / 2, a / 2, 0}, {-rc / 2, -a / 2, 0}, {0, 0, z}, {0, 0, -z}};
    for (int i = 0; i < 5; ++i) spheres3[i].centre = centres[i];
    reset_pools(f);
    scene_build(&scene3, cam_roll, show->light_table, exposure, f);
    EXPECT_EQ(quadric_count(), 16);
    EXPECT_EQ(plane_count(), 20);
    for (const sphere& s : spheres3) EXPECT_EQ(s.alive, 1);
}

}  // namespace
