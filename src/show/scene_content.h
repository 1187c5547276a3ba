#pragma once
// The show's built-in content: eight materials, clip-plane lists, quadric
// descriptions, connectors and the five scenes, laid into a show record. The
// rig moves what the scenes point at, and the show script morphs scene 3's
// first description and lengthens scene 5's description list.
#include "engine/scene/scene.h"

struct show_record;

extern const clipplane band1[2];      // -1.5 <= y <= 1.5, scene 1's copy
extern const clipplane band2[2];      // the same, scene 2's copy
extern const clipplane right_cut[1];  // x <= 0
extern const clipplane left_cut[1];   // x >= 0

// The show state, when it is made and when it is reset: the materials on
// s.clif_texture and s.worms_texture, the descriptions, connectors and scene
// records at their start-up values, all pointing into s.
void scene_content_start(show_record& s);

// The number of one of the show's five scenes (1 to 5), or 0 for any other.
int32_t scene_number(const show_record& show, const scene* s);
