// Placeholder until the rig lands.
#include "shell/animation_rig.h"

void animation_rig() {}
