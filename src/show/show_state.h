#pragma once
// The show state: every variable of the show in one record, owned by whoever
// runs the show (start-up makes one for the frame loop; tests and a catch-up
// make more). The show script's events name their variables by offsets in
// show_record, the animation rig writes its outputs here, and the scene build
// reads the current scene from here. Two show states are two independent
// shows: nothing of a show lives anywhere else.
#include <cstdint>

#include "engine/scene/scene.h"
#include "engine/texture/texture.h"
#include "engine/timeline/timeline.h"

constexpr int32_t mask_bytes = 320 * 200;  // the mask: 200 rows of 320 bytes

// The variables, plain data. The scene records, connectors and descriptions
// point at the record's own vectors, spheres, materials and descriptions; the
// materials at the two textures, which outlive the show.
struct show_record {
    // The scheduler of the show script, and the show time of its last step.
    timeline tl;

    // Written by the show script (and the frame loop before the first frame
    // and on quit), read by the frame loop, the scene build and the display
    // conversion.
    scene* cur_scene;                 // scene to build and render, or null
    float cam_roll;
    float fov_scale;                  // 0.9 at start
    const uint8_t* mask_image;        // mask_data while the script shows it, or null
    int32_t glow_mode;                // nonzero switches on the final filter's zoom glow
    int32_t quit_flag;                // nonzero ends the show
    light light_table[light_count];  // the scene build's source lights; the script writes colours of 0 and 1

    // The animation rig's inputs (written by the show script) and outputs.
    // Scene n reads eyeN / targetN as its camera.
    float anim_phase;  // every formula depends on it
    float cam_drop;    // lowers the eyes of scenes 3 and 4
    vec3 eye1, target1;
    vec3 eye2, target2;
    vec3 eye3, target3;  // eye3 is also a light of scene 3
    vec3 eye4, target4;  // eye4 is also a light of scene 4; target4 lags a frame
    vec3 eye5, target5;  // eye5 is also a light of scene 5
    vec3 lamp12;         // light 0 of scenes 1 and 2
    vec3 lamp3, lamp4, lamp5;
    vec3 lamp_zero;      // light 1 of scenes 1 and 2: never written, stays at the origin
    sphere spheres3[5];  // the rig writes only the centres; the build owns alive
    sphere spheres4[3];
    xform spin_frame;    // turns the mirror ring of scenes 1 and 2

    // The scene content (scene_content.cpp): the show script morphs scene 3's
    // first description and lengthens scene 5's description list.
    material materials[8];  // materials[0] is material 1, and so on
    quadricdesc scene1_descs[5];
    quadricdesc scene2_descs[5];
    quadricdesc scene3_descs[1];
    quadricdesc scene4_descs[1];
    quadricdesc scene5_descs[8];  // scene 5 shows 3 of them until the script reveals all
    connector scene3_connectors[10];
    connector scene4_connectors[3];
    scene scene1, scene2, scene3, scene4, scene5;

    // The show's inputs, the same for its whole life: the textures the
    // materials show, and the 320 x 200 mask ("loko.raw", one byte per pixel)
    // that mask_image points at while the script shows it.
    const texture* clif_texture;
    const texture* worms_texture;
    uint8_t mask_data[mask_bytes];
};

class show_state : public show_record {
public:
    // The show as the program starts it: every variable at its start-up
    // value (fov_scale 0.9, the rest zero, the content as designed), the
    // materials on the two textures, mask_data a copy of the 320 x 200 mask
    // (all zero without one). show_setup then prepares the first frame.
    show_state(const texture& clif, const texture& worms, const uint8_t* mask);

    // Another show at the same point: the copy's scenes, connectors and
    // descriptions point into the copy.
    show_state(const show_state& other);
    show_state& operator=(const show_state& other);

    // Back to the start-up values (the frame loop on --loop, a catch-up that
    // replays the show from row 0); the inputs stay.
    void reset();

private:
    void move_pointers_from(const show_record& other);
};
