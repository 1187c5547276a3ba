// Playing the show again: reset_show_state brings every piece of show state
// back to its start-up value, so that a looped show repeats the first run
// frame for frame.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/frame_buffer.h"
#include "app/frame_loop.h"
#include "app/lifecycle.h"
#include "app/music_clock.h"
#include "app/video/surface.h"
#include "app/video/videowin.h"
#include "engine/sampler/final_filter.h"
#include "engine/scene/frame_scene.h"
#include "engine/scene/quadric.h"
#include "engine/scene/scene.h"
#include "engine/texture/texture.h"
#include "engine/timeline/timeline.h"
#include "platform/display.h"
#include "platform/system.h"
#include "show/animation_rig.h"
#include "show/scene_content.h"
#include "show/show_reset.h"
#include "show/show_script.h"
#include "show/show_state.h"

#include "digest_sink.h"

namespace {

// The show state as the program starts, taken before any test plays the show.
struct show_snapshot {
    float row_time, cam_roll, fov_scale, anim_phase, cam_drop;
    scene* cur_scene;
    const uint8_t* mask_image;
    int32_t glow_mode, quit_flag;
    light lights[light_count];
    vec3 spheres4_centres[3];
    quadricdesc descs3[1], descs5[8];
    scene scenes[5];

    static show_snapshot take() {
        show_snapshot s;
        s.row_time = ::row_time;
        s.cam_roll = ::cam_roll;
        s.fov_scale = ::fov_scale;
        s.anim_phase = ::anim_phase;
        s.cam_drop = ::cam_drop;
        s.cur_scene = ::cur_scene;
        s.mask_image = ::mask_image;
        s.glow_mode = ::glow_mode;
        s.quit_flag = ::quit_flag;
        std::memcpy(s.lights, light_table, sizeof light_table);
        for (int i = 0; i < 3; ++i) s.spheres4_centres[i] = spheres4[i].centre;
        std::memcpy(s.descs3, scene3_descs, sizeof scene3_descs);
        std::memcpy(s.descs5, scene5_descs, sizeof scene5_descs);
        const scene* all[5] = {&scene1, &scene2, &scene3, &scene4, &scene5};
        for (int i = 0; i < 5; ++i) s.scenes[i] = *all[i];
        return s;
    }
};

const show_snapshot at_start = show_snapshot::take();

void expect_same_vec(const vec3& a, const vec3& b, const std::string& what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.z, b.z) << what;
}

void expect_start_up_state() {
    const show_snapshot now = show_snapshot::take();
    const show_snapshot& s = at_start;
    EXPECT_EQ(now.row_time, s.row_time);
    EXPECT_EQ(now.cam_roll, s.cam_roll);
    EXPECT_EQ(now.fov_scale, 0.9f);
    EXPECT_EQ(now.anim_phase, s.anim_phase);
    EXPECT_EQ(now.cam_drop, s.cam_drop);
    EXPECT_EQ(now.cur_scene, s.cur_scene);
    EXPECT_EQ(now.mask_image, s.mask_image);
    EXPECT_EQ(now.glow_mode, s.glow_mode);
    EXPECT_EQ(now.quit_flag, s.quit_flag);
    for (int i = 0; i < light_count; ++i) {
        expect_same_vec(now.lights[i].position, s.lights[i].position, "light " + std::to_string(i));
        for (int c = 0; c < 3; ++c) EXPECT_EQ(now.lights[i].colour[c], s.lights[i].colour[c]) << "light " << i;
    }
    for (int i = 0; i < 3; ++i)
        expect_same_vec(now.spheres4_centres[i], s.spheres4_centres[i], "scene 4 sphere " + std::to_string(i));
    EXPECT_EQ(std::memcmp(now.descs3, s.descs3, sizeof s.descs3), 0) << "scene 3's morphed description";
    EXPECT_EQ(std::memcmp(now.descs5, s.descs5, sizeof s.descs5), 0) << "scene 5's descriptions";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::memcmp(&now.scenes[i], &s.scenes[i], sizeof(scene)), 0) << "scene record " << i + 1;
    EXPECT_EQ(tl_cursor, &show_script[0]);
    EXPECT_EQ(active_list.count, 0);
    for (int32_t f : trigger_flags) EXPECT_EQ(f, 0);
}

// Row times first, first + step, ... up to last; then, after each restart, the
// same again; stops for good after `runs` runs.
struct rows_clock final : show_clock {
    float step;
    int runs;
    int started = 1;
    int frame = 0;
    rows_clock(float s, int r) : step(s), runs(r) {}
    bool next_row_time(float* t) override {
        if (started > runs) return false;
        *t = static_cast<float>(frame++) * step;
        return true;
    }
    void restart() override {
        ++started;
        frame = 0;
    }
};

}  // namespace

TEST(ShowReset, BringsEveryPieceOfShowStateBackToStartUp) {
    // Play most of the show as the frame loop does (no render), then spoil what
    // the render and the viewer would change besides.
    show_setup();
    auto frame_scene_of_loop = std::make_unique<frame_scene>();
    exposure_state exposure;
    for (float t = 0; t <= 1550; t += 0.5f) {
        row_time = t;
        reset_pools(*frame_scene_of_loop);
        timeline_step();
        animation_rig();
        if (cur_scene) scene_build(cur_scene, cam_roll, light_table, exposure, *frame_scene_of_loop);
    }
    mask_image = mask_data;
    glow_mode = 1;
    quit_flag = 1;
    trigger_flags[3] = 1;
    ASSERT_NE(scene5.descs_end, at_start.scenes[4].descs_end) << "the script revealed scene 5's descriptions";
    ASSERT_NE(anim_phase, at_start.anim_phase);

    reset_show_state();
    expect_start_up_state();
}

TEST(ShowReset, ALoopedShowRepeatsTheFirstRunFrameForFrame) {
    reset_show_state();
    ASSERT_TRUE(read_data_file((std::string(RAYDEMO_DATA_DIR) + "/loko.raw").c_str(), mask_data, 64000));
    ASSERT_TRUE(read_data_file((std::string(RAYDEMO_DATA_DIR) + "/clif.16").c_str(), clif_source, 2048));
    ASSERT_TRUE(read_data_file((std::string(RAYDEMO_DATA_DIR) + "/worms.16").c_str(), worms_source, 2048));
    prepare_textures(clif_source, worms_source, clif_texture, worms_texture);

    surface screen{0, 0, 0, nullptr, nullptr};
    videowin video(nullptr, headless_system());
    video.set_instance(&headless_display());
    ASSERT_EQ(video.open(screen, frame_width, frame_height, 16, 0), 0);

    // Two whole shows, 8 rows a frame: the second must start from a clean state
    // (exposure, the lagging camera of scene 4, the script's content changes).
    rows_clock clock(8.0f, 2);
    digest_sink sink;
    window_message message{window_message_code::none, 0};
    frame_loop_io io{&clock, &video, &screen, &headless_display(), &sink, &message, true, ""};
    ASSERT_TRUE(frame_loop(io));
    ASSERT_EQ(clock.started, 3) << "the show ended twice and was started again each time";
    const size_t per_run = 1600 / 8 + 1;  // rows 0 .. 1600, the script's end at 1600
    ASSERT_EQ(sink.frames.size(), 2 * per_run);
    for (size_t i = 0; i < per_run; ++i) {
        ASSERT_EQ(sink.rows[i], sink.rows[per_run + i]);
        EXPECT_EQ(sink.frames[i], sink.frames[per_run + i]) << "frame at row " << sink.rows[i] << " differs in the loop";
    }
    EXPECT_NE(sink.frames[10], sink.frames[100]);
    reset_show_state();
}
