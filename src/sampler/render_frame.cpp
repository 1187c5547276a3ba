// Placeholder until the sampler lands.
#include "sampler/render_frame.h"

void render_frame(packedcolor*, int32_t, int32_t, int32_t, float) {}
