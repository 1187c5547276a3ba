// The pools' cursors.
#include "engine/scene/frame_scene.h"

// Only the cursors move; the records keep their old contents until a producer overwrites them.
void reset_pools(frame_scene& f) {
    f.quadric_pool_end = f.quadric_pool;
    f.clipplane_pool_end = f.clipplane_pool;
}

bool advance_quadric_pool(frame_scene& f) {
    // A full pool leaves its cursor on the extra last record, still writable as scratch.
    if (f.quadric_pool_end >= f.quadric_pool + quadric_pool_capacity) return false;
    ++f.quadric_pool_end;
    return true;
}

bool advance_clipplane_pool(frame_scene& f) {
    if (f.clipplane_pool_end >= f.clipplane_pool + clipplane_pool_capacity) return false;
    ++f.clipplane_pool_end;
    return true;
}
