// Camera frame from eye, target and roll.
#include "engine/scene/camera.h"

#include <cmath>

xform camera_frame(vec3 eye, vec3 target, float roll) {
    vec3 f = {static_cast<float>(static_cast<double>(target.x) - eye.x),
              static_cast<float>(static_cast<double>(target.y) - eye.y),
              static_cast<float>(static_cast<double>(target.z) - eye.z)};
    vec_normalize(f);
    // For f = (0, 0, 1) this gives right = (1, 0, 0), and the next cross product gives up = (0, 1,
    // 0).
    vec3 right = vec_cross({0.0f, 1.0f, 0.0f}, f);
    vec_normalize(right);
    vec3 up = vec_cross(f, right);
    vec_normalize(up);
    // Turning the orthonormal pair within its own plane keeps it orthonormal, which
    // point_transform needs to invert the frame. A quarter turn gives r0 = up and r1 = -right.
    const double c = std::cos(static_cast<double>(roll));
    const double s = std::sin(static_cast<double>(roll));
    xform x;
    x.r0 = {static_cast<float>(c * right.x + s * up.x), static_cast<float>(c * right.y + s * up.y),
            static_cast<float>(c * right.z + s * up.z)};
    x.r1 = {static_cast<float>(c * up.x - s * right.x), static_cast<float>(c * up.y - s * right.y),
            static_cast<float>(c * up.z - s * right.z)};
    x.r2 = f;
    x.r3 = eye;
    return x;
}
