#pragma once
// The show's program-wide state back to its start-up values, for playing the
// show again from the beginning.

// Frame loop, when the show has ended and --loop asks for it (then show_setup
// and the clock's restart follow), and tests that run the show more than once
// in one process. Puts back: the show variables (row_time, cur_scene, cam_roll,
// fov_scale 0.9, mask_image, glow_mode, quit_flag), the rig's inputs
// (anim_phase, cam_drop) and the sphere centres of scene 4 (its camera target
// is last frame's centroid), the light table, the scheduler (cursor, active
// list, trigger flags) and the scene data that the show script changes. The
// exposure is not the show's: whoever runs the frames starts its own again.
void reset_show_state();

// Viewer seeks and --start: the show brought to `row` as the whole show has
// it there. Reset and set up as for the first frame, then the timeline and
// the rig stepped from row 0 every catch_up_step rows up to the last step
// before `row`, so that every interpolation, colour and one-shot is where a
// show played from the start leaves it; the frame at `row` then steps there
// as usual. The exposure is not the show's: it adapts from wherever it was.
constexpr double catch_up_step = 0.125;
void replay_show_to(double row);
