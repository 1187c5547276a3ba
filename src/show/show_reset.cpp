/*
 * Restores the global show state, then can replay timeline and rig up to a row without drawing.
 * row_time is set before each timeline_step, and the rig follows it.
 */
#include "show/show_reset.h"

#include <cstdint>

#include "engine/scene/scene.h"
#include "engine/timeline/timeline.h"
#include "show/animation_rig.h"
#include "show/scene_content.h"
#include "show/show_script.h"
#include "show/show_state.h"

void reset_show_state() {
    row_time = 0.0f;
    cur_scene = nullptr;
    cam_roll = 0.0f;
    fov_scale = 0.9f;
    mask_image = nullptr;
    glow_mode = 0;
    quit_flag = 0;

    anim_phase = 0.0f;
    cam_drop = 0.0f;
    for (sphere& s : spheres4) s.centre = {0.0f, 0.0f, 0.0f};

    for (light& l : light_table) l = light{};

    timeline_start(show_script, show_event_count + 1);  // also lowers the trigger flags
    restore_scene_content();
}

void replay_show_to(double row) {
    reset_show_state();
    show_setup();
    // The bound is exclusive: row 1 steps at 0 to 0.875, and row 0 takes no step.
    for (int64_t k = 0; static_cast<double>(k) * catch_up_step < row; ++k) {
        row_time = static_cast<float>(static_cast<double>(k) * catch_up_step);
        timeline_step();
        animation_rig();
    }
}
