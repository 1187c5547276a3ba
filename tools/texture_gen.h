#pragma once
// The show's two textures, generated from source: 64 x 64 texels of four bits
// (0-15), stored as 64 rows of 32 bytes, low nibble = even column. Both are
// built on a torus (periodic noise and wrapped distances), so they tile in
// both directions like the upsampler that wraps at every edge expects.
// Only basic IEEE double arithmetic and integer hashing decide the bytes, so
// they are the same on every run and machine.
#include <cstdint>
#include <vector>

constexpr int texgen_size = 64;     // texels per row and per column
constexpr int texgen_bytes = 2048;  // size of a ".16" file

// Called by make_data and the data tests: the contents of "clif.16", cliff
// rock (ledges, fissures, chipped facets and grain, lit from the upper left),
// used on the floors and walls.
std::vector<uint8_t> make_clif_texture();

// Called by make_data and the data tests: the contents of "worms.16", curving
// ringed strands weaving over and under each other on a dark ground, used on
// the spheres, their joins and a floor.
std::vector<uint8_t> make_worms_texture();
