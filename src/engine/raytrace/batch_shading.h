#pragma once
// Batch shading of primary samples: every sample that trace_primary found on a
// quadric and the sampler pushed onto that quadric's list is lit, textured,
// reflected where the quadric mirrors, and written into the frame.
#include "engine/raytrace/samplenode.h"
#include "engine/raytrace/tracestate.h"

// Sampler, at the end of the coarse pass and of every refinement pass: shades
// exactly the samples listed since the previous call, quadric by quadric in
// the order of ts.scene, each list from its head; heads[i] is the list of
// quadric i and is left empty. Needs ts.frame, ts.max_depth and the scene's
// lights set for the frame.
void shade_samples(tracestate& ts, samplenode** heads);
