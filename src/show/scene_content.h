#pragma once
// The show's built-in content: eight materials, clip-plane lists, quadric
// descriptions, connectors and the five scenes. Mutable static data: the rig
// moves what the scenes point at, and the show script morphs scene 3's first
// description and lengthens scene 5's description list.
#include "engine/scene/scene.h"
#include "engine/texture/texture.h"

// The show's two textures: start-up makes them from "clif.16" and "worms.16"
// before the music plays; the materials point at them.
extern texture clif_texture;
extern texture worms_texture;

extern const material materials[8];  // materials[0] is material 1, and so on

extern const clipplane band1[2];      // -1.5 <= y <= 1.5, scene 1's copy
extern const clipplane band2[2];      // the same, scene 2's copy
extern const clipplane right_cut[1];  // x <= 0
extern const clipplane left_cut[1];   // x >= 0

extern quadricdesc scene1_descs[5];
extern quadricdesc scene2_descs[5];
extern quadricdesc scene3_descs[1];  // [0] is morphed by the show script
extern quadricdesc scene4_descs[1];
extern quadricdesc scene5_descs[8];  // scene 5 shows 3 of them until the script reveals all

extern connector scene3_connectors[10];
extern connector scene4_connectors[3];

extern scene scene1, scene2, scene3, scene4, scene5;

// The number of one of the five scenes (1 to 5), or 0 for any other.
int32_t scene_number(const scene* s);

// Puts descriptions, connectors and scene records back to their start-up values,
// undoing the show script's changes. For restarting the show from the beginning;
// the frame loop's set-up does not need it for the first run.
void restore_scene_content();
