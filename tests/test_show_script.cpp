// The built-in show, played frame by frame as the frame loop does (pools reset,
// timeline step, rig, scene build): the state it leaves at known music times,
// and the size of the frames its content builds.
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "engine/sampler/final_filter.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"
#include "engine/timeline/timeline.h"
#include "show/animation_rig.h"
#include "show/scene_content.h"
#include "show/show_reset.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace {

constexpr float frame_step = 0.25f;  // rows per frame; lands exactly on every event time

struct show_fixture : ::testing::Test {
    float next_row = 0;

    // Back to program start, then the frame loop's set-up.
    void SetUp() override {
        reset_show_state();
        show_setup();
    }

    int quadric_count() const { return f.quadric_count(); }
    int plane_count() const { return static_cast<int>(f.clipplane_pool_end - f.clipplane_pool); }

    void frame(float t) {
        row_time = t;
        reset_pools(f);
        timeline_step();
        animation_rig();
        if (cur_scene != nullptr) scene_build(cur_scene, cam_roll, light_table, exposure, f);
    }
    std::unique_ptr<frame_scene> scene_ = std::make_unique<frame_scene>();
    frame_scene& f = *scene_;
    exposure_state exposure;

    // Plays frames up to and including row t; after_frame sees each one.
    void play_to(float t, const std::function<void()>& after_frame = {}) {
        for (; next_row <= t; next_row += frame_step) {
            frame(next_row);
            if (after_frame) after_frame();
        }
    }
};

void expect_colour(int index, int32_t r, int32_t g, int32_t b) {
    EXPECT_EQ(light_table[index].colour[0], r) << "light " << index << " red";
    EXPECT_EQ(light_table[index].colour[1], g) << "light " << index << " green";
    EXPECT_EQ(light_table[index].colour[2], b) << "light " << index << " blue";
}

TEST_F(show_fixture, setup_before_the_first_frame) {
    EXPECT_EQ(cur_scene, &scene5);
    expect_colour(0, 1000, 0, 4000);
    expect_colour(1, 8000, 3000, 0);
    EXPECT_EQ(tl_cursor, &show_script[0]);
    EXPECT_EQ(active_list.count, 0);
    EXPECT_EQ(show_script[show_event_count].start, 10000.0f);
    EXPECT_EQ(show_script[show_event_count].action, nullptr);
    for (int i = 1; i <= show_event_count; ++i)
        EXPECT_LE(show_script[i - 1].start, show_script[i].start) << "table must be sorted at event " << i;
}

TEST_F(show_fixture, state_at_known_rows) {
    struct checkpoint {
        float row;
        std::function<void()> check;
    } checkpoints[] = {
        {0, [] {
             EXPECT_EQ(cur_scene, &scene1) << "row 0 replaces the set-up scene";
             expect_colour(0, 0, 0, 0);
             expect_colour(1, 0, 0, 0);
         }},
        {32, [] {
             expect_colour(0, 0, 500, 2000);
             expect_colour(1, 1250, 0, 500);
             EXPECT_EQ(fov_scale, 1.75f);
             EXPECT_FLOAT_EQ(anim_phase, 4.05f);
             EXPECT_NEAR(cam_roll, 0.8214, 1e-4);
             EXPECT_EQ(glow_mode, 1);
             EXPECT_EQ(cur_scene, &scene1);
             EXPECT_EQ(mask_image, nullptr);
         }},
        {80, [] { EXPECT_EQ(mask_image, mask_data); }},
        {96, [] { EXPECT_EQ(mask_image, nullptr); }},
        {128, [] {
             EXPECT_EQ(cur_scene, &scene2);
             EXPECT_EQ(glow_mode, 0);
             EXPECT_NEAR(cam_roll, 1 - 2.5 * 128 / 448, 1e-6) << "the running roll overwrites the one-shot -0.5";
         }},
        // A frame exactly at 384 runs the 144..384 zoom after the one-shot 1.
        {400, [] { EXPECT_EQ(fov_scale, 1.5f); }},
        {416, [] { EXPECT_EQ(fov_scale, 0.7f); }},
        {448, [] {
             EXPECT_EQ(cur_scene, &scene3);
             EXPECT_EQ(fov_scale, 0.9f) << "the zero-length event runs in a frame exactly at 448";
         }},
        {672, [] {
             const quadricdesc& d = scene3_descs[0];
             EXPECT_EQ(d.sq.x, -0.5f);
             EXPECT_EQ(d.sq.y, -0.5f);
             EXPECT_EQ(d.sq.z, -0.5f);
             EXPECT_EQ(d.lin.y, 20.0f);
             EXPECT_EQ(d.k, 200.0f);
         }},
        {1471.75f, [] { EXPECT_EQ(scene5.descs_end - scene5.descs_begin, 3); }},
        {1472, [] { EXPECT_EQ(scene5.descs_end - scene5.descs_begin, 8); }},
        {1599.75f, [] { EXPECT_EQ(quit_flag, 0); }},
        {1600, [] {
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

TEST_F(show_fixture, frames_skipping_row_384_keep_the_one_shot_zoom) {
    play_to(383.75f);
    frame(384.25f);
    EXPECT_EQ(fov_scale, 1.0f);
}

TEST_F(show_fixture, restore_undoes_the_scripts_changes_to_the_content) {
    play_to(1500);
    ASSERT_EQ(scene3_descs[0].sq.x, -1.0f);
    ASSERT_EQ(scene5.descs_end, scene5_descs + 8);
    restore_scene_content();
    EXPECT_EQ(scene3_descs[0].sq.x, 0.0f);
    EXPECT_EQ(scene3_descs[0].sq.y, -1.0f);
    EXPECT_EQ(scene3_descs[0].lin.y, 40.0f);
    EXPECT_EQ(scene3_descs[0].k, 0.0f);
    EXPECT_EQ(scene5.descs_end, scene5_descs + 3);
}

// What each scene builds over the whole show, and that no frame comes near
// the pools' capacity.
TEST_F(show_fixture, frame_sizes_over_the_whole_show) {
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
        ASSERT_LT(i, 5) << "the show always has a scene at row " << row_time;
        note(per_scene[i]);
        if (cur_scene == &scene5) note(row_time < 1472 ? scene5_early : scene5_late);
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
TEST_F(show_fixture, largest_frame_is_scene_3_with_all_connectors_capped) {
    play_to(500);
    ASSERT_EQ(cur_scene, &scene3);
    // A triangular bipyramid: every pair of centres is 2.15 to 2.84 apart, close
    // enough for a neck with caps and far enough for the spheres to stay apart.
    const float a = 2.8f, rc = a / std::sqrt(3.0f), z = 1.42f;
    const vec3 centres[5] = {
        {rc, 0, 0}, {-rc / 2, a / 2, 0}, {-rc / 2, -a / 2, 0}, {0, 0, z}, {0, 0, -z}};
    for (int i = 0; i < 5; ++i) spheres3[i].centre = centres[i];
    reset_pools(f);
    scene_build(&scene3, cam_roll, light_table, exposure, f);
    EXPECT_EQ(quadric_count(), 16);
    EXPECT_EQ(plane_count(), 20);
    for (const sphere& s : spheres3) EXPECT_EQ(s.alive, 1);
}

}  // namespace
