// Placeholder until the upsampler lands.
#include "texture/texture.h"

// Storage for the two textures and the grid; the functions are empty and change nothing.
texture clif_texture;
texture worms_texture;
int32_t upsample_grid[texture_size * texture_size];

void prepare_textures(const uint8_t*, const uint8_t*) {}
void upsample_texture(const uint8_t*, texture&, int) {}
void interp_pass(int32_t, int32_t) {}
