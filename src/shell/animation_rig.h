#pragma once
// Animated cameras, lights, sphere centres and the spinning transform.

// Frame loop, once per frame after timeline_step and before scene_build.
void animation_rig();
