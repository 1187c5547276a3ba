#pragma once
// Batch shading of primary samples: every sample that trace_primary found on a
// quadric and the sampler pushed onto that quadric's list is lit, textured,
// reflected where the quadric mirrors, and written into trace_state.frame.

// Sampler, at the end of the coarse pass and of every refinement pass: shades
// exactly the samples listed since the previous call, quadric by quadric in pool
// order, and leaves every list of the pool empty. Needs trace_state.frame,
// trace_state.max_depth and working_lights set for the frame.
void shade_samples();
