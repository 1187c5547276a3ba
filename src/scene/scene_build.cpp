// Placeholder until the scene build lands.
#include "scene/scene.h"

light light_table[light_count];
light working_lights[light_count];
float exposure_gain = 1.0f;
float target_brightness = 400.0f;
float measured_brightness = 1024.0f;

void material_apply(const material*) {}
void scene_build(scene*, float) {}
