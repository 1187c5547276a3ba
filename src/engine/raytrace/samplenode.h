#pragma once
// One primary sample, traced or interpolated, on its way from intersection
// through shading to the sampler's interpolation.
#include <cstdint>

#include "engine/types/packedcolor.h"

struct quadric;
struct texture;

struct samplenode {
    int32_t ident;         // quadric_id of the hit, path_id after a reflection, 0 for a miss
    quadric* hitquad;      // quadric the primary ray hit, or null
    int32_t pixel;         // index into the frame buffer (row * grid_w + column)
    float dist;            // hit distance; hit point = dist * (dirx, diry, 1)
    float dirx, diry;      // primary ray direction, z = 1
    int32_t texu, texv;    // 16.16 texture coordinates at the (last) hit
    int32_t litr, litg, litb;  // light levels at the (last) hit, 1024 = full
    packedcolor color;
    const texture* tex;    // texture that texu and texv index
    samplenode* link;      // next sample in the same quadric's list
};
