// The show state is a value: a show is one record that its owner resets,
// copies and steps, two shows live side by side (even on two threads at once)
// and each renders the frames it renders alone.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/sampler/frame_renderer.h"
#include "engine/scene/frame_scene.h"
#include "show/show_frame.h"
#include "show/show_script.h"
#include "show/show_state.h"
#include "digest_sink.h"
#include "show_data.h"

namespace {

constexpr int32_t W = 320, H = 200;

// Plays a show's frames as the frame loop does, one after another, keeping
// each frame's digest: its own exposure, frame scene, renderer and buffers.
struct player {
    std::unique_ptr<show_state> show;
    exposure_state exposure;
    std::unique_ptr<frame_scene> scene = std::make_unique<frame_scene>();
    frame_renderer renderer;
    std::vector<packedcolor> frame = std::vector<packedcolor>((W + 1) * (H + 1));
    std::vector<uint16_t> pixels = std::vector<uint16_t>(W * H);
    std::vector<uint64_t> digests;

    // A show from its start (set up as the frame loop sets it up), or one
    // taken over where it is.
    explicit player(std::unique_ptr<show_state> s, bool from_the_start = true) : show(std::move(s)) {
        if (from_the_start) show_setup(*show);
    }
    void frame_at(float row) {
        show_frame(*show, exposure, *scene, renderer, row, W, H, frame.data(), pixels.data());
        digests.push_back(picture_digest({W, H, pixels.data()}));
    }
    // Rows first, first + step, ... up to last, each rendered.
    void play(float first, float last, float step) {
        for (float row = first; row <= last; row += step) frame_at(row);
    }
};

// Every variable of the record that a show changes, compared one by one (the
// record's padding is not its state).
void expect_same_show(const show_record& a, const show_record& b, const std::string& why) {
    SCOPED_TRACE(why);
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    EXPECT_EQ(a.tl.row_time, b.tl.row_time);
    EXPECT_EQ(a.tl.tl_cursor, b.tl.tl_cursor);
    EXPECT_EQ(a.tl.active_list.count, b.tl.active_list.count);
    for (int32_t i = 0; i < a.tl.active_list.count; ++i) EXPECT_EQ(a.tl.active_list.slot[i], b.tl.active_list.slot[i]);
    EXPECT_TRUE(same(a.tl.trigger_flags, b.tl.trigger_flags));
    // Pointers into the record, as places in it.
    auto place = [](const show_record& r, const void* p) {
        return p ? static_cast<const char*>(p) - reinterpret_cast<const char*>(&r) : -1;
    };
    EXPECT_EQ(place(a, a.cur_scene), place(b, b.cur_scene)) << "cur_scene";
    EXPECT_EQ(place(a, a.mask_image), place(b, b.mask_image)) << "mask_image";
    EXPECT_EQ(a.cam_roll, b.cam_roll);
    EXPECT_EQ(a.fov_scale, b.fov_scale);
    EXPECT_EQ(a.glow_mode, b.glow_mode);
    EXPECT_EQ(a.quit_flag, b.quit_flag);
    for (int i = 0; i < light_count; ++i) {
        EXPECT_TRUE(same(a.light_table[i].position, b.light_table[i].position)) << "light " << i;
        EXPECT_TRUE(same(a.light_table[i].colour, b.light_table[i].colour)) << "light " << i;
    }
    EXPECT_EQ(a.anim_phase, b.anim_phase);
    EXPECT_EQ(a.cam_drop, b.cam_drop);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(a.spheres4[i].centre, b.spheres4[i].centre)) << "sphere " << i;
    const quadricdesc* descs[] = {a.scene3_descs, b.scene3_descs, a.scene5_descs, b.scene5_descs};
    for (int k = 0; k < 2; ++k) {
        const int n = k == 0 ? 1 : 8;
        for (int i = 0; i < n; ++i) {
            const quadricdesc &x = descs[2 * k][i], &y = descs[2 * k + 1][i];
            EXPECT_TRUE(same(x.sq, y.sq) && same(x.cross, y.cross) && same(x.lin, y.lin) && x.k == y.k)
                << "scene " << (k == 0 ? 3 : 5) << " description " << i;
            EXPECT_EQ(place(a, x.material), place(b, y.material));
        }
    }
    const scene* scenes_a[] = {&a.scene1, &a.scene2, &a.scene3, &a.scene4, &a.scene5};
    const scene* scenes_b[] = {&b.scene1, &b.scene2, &b.scene3, &b.scene4, &b.scene5};
    for (int i = 0; i < 5; ++i) {
        const scene &x = *scenes_a[i], &y = *scenes_b[i];
        EXPECT_EQ(place(a, x.descs_begin), place(b, y.descs_begin)) << "scene " << i + 1;
        EXPECT_EQ(place(a, x.descs_end), place(b, y.descs_end)) << "scene " << i + 1;
        EXPECT_EQ(place(a, x.eye), place(b, y.eye)) << "scene " << i + 1;
        EXPECT_EQ(place(a, x.spheres_begin), place(b, y.spheres_begin)) << "scene " << i + 1;
    }
}

TEST(ShowState, ResetBringsEveryVariableBackToStartUp) {
    const auto fresh = built_show_data().new_show();
    const auto show = built_show_data().new_show();
    // Play most of the show as the frame loop does (no render), then spoil
    // what the loop and the viewer change besides.
    show_setup(*show);
    auto scene = std::make_unique<frame_scene>();
    exposure_state exposure;
    for (float t = 0; t <= 1550; t += 0.5f) {
        show_step(*show, t);
        show_build(*show, exposure, *scene);
    }
    show->mask_image = show->mask_data;
    show->glow_mode = 1;
    show->quit_flag = 1;
    show->tl.trigger_flags[3] = 1;
    ASSERT_EQ(show->scene5.descs_end, show->scene5_descs + 8) << "the script revealed scene 5's descriptions";
    ASSERT_NE(show->anim_phase, fresh->anim_phase);

    show->reset();
    expect_same_show(*show, *fresh, "after reset");
    EXPECT_EQ(show->fov_scale, 0.9f);
    EXPECT_EQ(show->cur_scene, nullptr);
    EXPECT_EQ(show->tl.tl_cursor, nullptr) << "show_setup starts the timeline";
    EXPECT_EQ(std::memcmp(show->mask_data, built_show_data().mask.data(), mask_bytes), 0) << "the inputs stay";
    EXPECT_EQ(show->materials[0].texture, &built_show_data().worms_texture);
}

// A copy taken in the middle of the show is the same show at the same point:
// played on, both render the same frames, and the original is untouched by
// what the copy does (its scenes point into the copy).
TEST(ShowState, ACopyGoesOnFromWhereTheOriginalWas) {
    player original(built_show_data().new_show());
    original.play(0, 704, 16);  // through scene 3's morph, with the mask on and off on the way
    ASSERT_EQ(original.show->cur_scene, &original.show->scene3);

    player copy(std::make_unique<show_state>(*original.show), false);
    copy.exposure = original.exposure;
    expect_same_show(*copy.show, *original.show, "the copy");
    EXPECT_EQ(copy.show->cur_scene, &copy.show->scene3) << "the copy's current scene is its own";
    EXPECT_EQ(copy.show->scene3.connectors_begin->first, &copy.show->spheres3[0]);
    EXPECT_EQ(copy.show->scene1_descs[3].transform, &copy.show->spin_frame);

    copy.play(720, 1600, 16);
    original.play(720, 1600, 16);
    ASSERT_EQ(copy.digests.size(), original.digests.size() - 45);
    for (size_t i = 0; i < copy.digests.size(); ++i)
        EXPECT_EQ(copy.digests[i], original.digests[45 + i]) << "row " << 720 + 16 * i;

    // Assigned over a show at another row, it takes that show's place too.
    player later(built_show_data().new_show());
    later.play(0, 64, 16);
    *later.show = *copy.show;
    expect_same_show(*later.show, *copy.show, "assigned");
    EXPECT_EQ(later.show->scene4.eye, &later.show->eye4);
}

// Two shows in one process, one at the start of the show and one caught up to
// row 800 without rendering, played at the same time on two threads: each
// renders exactly the frames it renders alone.
TEST(ShowState, TwoShowsAtDifferentRowsRenderAsEachAlone) {
    auto frames_alone = [](float first) {
        player p(built_show_data().new_show());
        for (float row = 0; row < first; row += 16) show_step(*p.show, row);  // caught up, nothing rendered
        p.play(first, first + 400, 16);
        return p.digests;
    };
    const std::vector<uint64_t> early_alone = frames_alone(0), late_alone = frames_alone(800);
    ASSERT_NE(early_alone, late_alone);

    player early(built_show_data().new_show()), late(built_show_data().new_show());
    for (float row = 0; row < 800; row += 16) show_step(*late.show, row);
    std::thread other([&] { late.play(800, 1200, 16); });
    early.play(0, 400, 16);
    other.join();
    EXPECT_EQ(early.digests, early_alone);
    EXPECT_EQ(late.digests, late_alone);

    // And one after the other on one thread, interleaved frame by frame.
    player a(built_show_data().new_show()), b(built_show_data().new_show());
    for (float row = 0; row < 800; row += 16) show_step(*b.show, row);
    for (int k = 0; k <= 25; ++k) {
        a.frame_at(16.0f * k);
        b.frame_at(800 + 16.0f * k);
    }
    EXPECT_EQ(a.digests, early_alone);
    EXPECT_EQ(b.digests, late_alone);
}

}  // namespace
