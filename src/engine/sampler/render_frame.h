#pragma once
// The adaptive sampler's driver: one frame of packed colours from a frame's
// quadrics, in the fixed sequence of passes.
#include <cstdint>
#include <vector>

#include "engine/raytrace/trace_scene.h"
#include "engine/sampler/framegrid.h"
#include "engine/support/worker_pool.h"
#include "engine/types/packedcolor.h"

// What one frame is rendered with.
struct render_settings {
    int32_t width, height;  // width a positive multiple of 4, height of 8
    int32_t depth;          // reflection depth (2)
    float fov;              // field-of-view scale
    bool glow;              // the final filter's zoom glow
    // False leaves the 7-bit saturation of a frame without glow to the
    // consumer (the display conversion does it on the fly); the words then
    // carry channels up to 511.
    bool saturate = true;
    // Four or eight lanes at a time with AVX2 where the processor has it;
    // false keeps to SSE2. The same words either way.
    bool wide = true;
};

// Renders one frame on one thread into `frame` (row stride width + 1,
// (width + 1) * (height + 1) words), which need not be cleared: every word is
// written. Returns the frame's measured brightness (for the next frame's
// exposure), or a negative value, having written nothing, for a size the
// blocks do not tile or storage that cannot be had. fs keeps its storage for
// the next frame and clears only what this frame set.
float render_frame(frame_sampler& fs, sampler_worker& w, const trace_scene& scene, packedcolor* frame,
                   const render_settings& settings);

// render_frame's first step, which the other entry points share: the grid,
// the storage and the emptied sample grid, one band over the whole grid
// (fs.band, its list empty and its samples from the pool's start), the
// worker bound to the frame. Tests run it to drive the passes one at a time.
// False, having set up nothing, for a size the blocks do not tile or storage
// that cannot be had.
bool render_setup(frame_sampler& fs, sampler_worker& w, const trace_scene& scene, packedcolor* frame,
                  const render_settings& settings);

// The same in two halves, for a frame rendered ahead of the one before it: its
// light colours depend on that frame (the exposure follows its brightness),
// and only the shading needs them. render_frame_begin sets up, traces the
// coarse samples and shades them but for their colours (false, having done
// nothing, for a size the blocks do not tile or storage that cannot be had).
// Then, once the scene's light colours are set, coarse_lighting works out
// the light levels that the brightness reads and returns the frame's
// brightness (the least it can do: the frames after wait for it), and
// render_frame_finish gives the samples their levels and completes the frame. The frame's state stays in fs
// between the steps: each may run on another thread and worker scratch.
bool render_frame_begin(frame_sampler& fs, sampler_worker& w, const trace_scene& scene, packedcolor* frame,
                        const render_settings& settings);
float coarse_lighting(frame_sampler& fs, sampler_worker& w);
void render_frame_finish(frame_sampler& fs, sampler_worker& w, const render_settings& settings);

// The same split among the threads of `pool`: the passes run band by band
// (bands of block rows) on all threads, each pass finished before the next,
// with workers[i] the scratch of the pool's worker i. The words written are
// those of the single-threaded render, whatever the number of threads.
float render_frame(frame_sampler& fs, worker_pool& pool, sampler_worker* workers, const trace_scene& scene,
                   packedcolor* frame, const render_settings& settings);

// Tests: the first grid row of each band, in order (0 first), that the
// split render_frame above makes of a frame of grid g on `threads` threads.
std::vector<int32_t> band_starts(const framegrid& g, int32_t threads);
