#pragma once
// Textures: 256 x 256 eight-bit intensities, built once at start-up from the
// 64 x 64 four-bit files and read-only afterwards. Start-up owns them and
// hands them to the show, whose materials point at them.
#include <cstdint>

constexpr int texture_size = 256;
constexpr int texture_source_bytes = 2048;  // 64 rows of 32 bytes, low nibble first

// Texel in row v and column u is texel[v * 256 + u]; callers wrap u and v to 0..255.
struct texture {
    uint8_t texel[texture_size * texture_size];
};

// Called once by start-up after the two files are read, before the music plays:
// upsample_texture(clif_source, clif_texture, 2), then the same for worms.
void prepare_textures(const uint8_t* clif_source, const uint8_t* worms_source, texture& clif_texture,
                      texture& worms_texture);

// Expands a 2048-byte source into dest with `levels` doubling steps (2 = both).
void upsample_texture(const uint8_t* source, texture& dest, int levels);

// One separable four-tap pass over the upsampling's work area (20-bit fixed
// point, index y * 256 + x, texture_size * texture_size cells); steps =
// sy * 256 + sx, direction = dy * 256 + dx.
void interp_pass(int32_t* upsample_grid, int32_t steps, int32_t direction);
