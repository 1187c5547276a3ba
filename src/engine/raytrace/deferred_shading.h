#pragma once
// Batch shading in two halves, for a frame whose light colours are not known
// yet when its samples are traced (the exposure follows the frame before).
// The first half does everything that does not depend on the colours: hit
// points, normals, where each light stands to each hit, texture coordinates
// and texels, the reflection paths and their identities. The second half,
// once the colours are set, adds up the light levels and packs the colours.
// Together they give exactly what shade_samples gives.
#include <cstdint>
#include <vector>

#include "engine/raytrace/samplenode.h"
#include "engine/raytrace/tracestate.h"

// One light that reaches one hit point: a primary hit keeps s and L.L, a
// secondary hit the factor k = s / L.L as a float (the two round differently).
struct light_term {
    double s, ll;
    float k;
    int32_t light;
};

// One surface along a sample's path: the primary hit, then the reflected
// rays' hits.
struct lit_hit {
    const quadric* q;
    int32_t terms_begin, terms_end;
    uint32_t texel16;  // its texel in sixteenths (texel16_at)
};

struct lit_sample {
    samplenode* s;
    int32_t hits_begin, hits_end;  // the primary hit first
    bool reflects;                 // a mirror: its colour adds the reflected rays'
    bool ends_in_miss;             // the last reflected ray met nothing
    int32_t slot = -1;             // the caller's place for the sample's levels
};

// The light levels of one hit, once the colours are known.
struct hit_levels {
    int32_t lit[3];
};

// A worker's record of the samples it shaded by halves.
struct shading_recipes {
    std::vector<lit_sample> samples;
    std::vector<lit_hit> hits;
    std::vector<light_term> terms;
    std::vector<hit_levels> levels;       // per hit
    std::vector<hit_levels> sample_lit;   // per sample: the levels it carries
    void clear() {
        samples.clear();
        hits.clear();
        terms.clear();
    }
};

// The first half, on the samples listed in heads (as shade_samples takes
// them; the lists are left empty): fills the samples' texture coordinates,
// identities and textures, and appends to `out` what the second half needs.
// The light positions of ts.scene must be final; the colours need not be set.
void shade_geometry(tracestate& ts, samplenode** heads, shading_recipes& out);

// The second half, with the scene's light colours set, in three steps:
// - shade_sample_levels: the levels each sample carries (its hit's; a
//   mirror's, its path's last surface's, none when the path ends in a miss)
//   into r.sample_lit, in the order of r.samples, touching no sample: all that
//   the brightness needs, and all that must wait for the frame before;
// - shade_path_levels: the levels of the other hits along the paths, and each
//   sample's own levels written into it;
// - shade_colours: the colours and the samples' words in ts.frame.
// shade_light_levels is the first two in one.
void shade_sample_levels(const tracestate& ts, shading_recipes& r);
void shade_path_levels(const tracestate& ts, shading_recipes& r);
void shade_light_levels(const tracestate& ts, shading_recipes& r);
void shade_colours(const tracestate& ts, const shading_recipes& r);
