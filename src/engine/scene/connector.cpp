// Connector construction: effective shape, axis, caps and the quadric
//   Q(p) = |p - mid|^2 - (1 + k) (n . (p - mid))^2 + k h^2 / (1 + k) - 1.
#include "engine/scene/connector.h"

#include <cmath>

#include "engine/scene/frame_scene.h"

int connector_build(frame_scene& f, vec3 p1, vec3 p2, float shape) {
    // Effective shape: k grows with the gap between the spheres; when they
    // overlap far enough it is blended toward, then held at, -1.01 / (h + 1),
    // just past the ellipsoid that reaches both far poles.
    const double dx = static_cast<double>(p2.x) - p1.x;
    const double dy = static_cast<double>(p2.y) - p1.y;
    const double dz = static_cast<double>(p2.z) - p1.z;
    double h = std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0;
    double k = (h - 1.0) * shape;
    double m = 10.0 * (-1.0 - (h + 1.0) * k);
    if (m > 1.0) m = 1.0;
    if (m > 0.0) k = (1.0 - m) * k - m * 1.01 / (h + 1.0);

    // Axis from the half-difference vector.
    const double hx = dx / 2.0, hy = dy / 2.0, hz = dz / 2.0;
    h = std::sqrt(hx * hx + hy * hy + hz * hz);
    const vec3 mid = {static_cast<float>((static_cast<double>(p1.x) + p2.x) / 2.0),
                      static_cast<float>((static_cast<double>(p1.y) + p2.y) / 2.0),
                      static_cast<float>((static_cast<double>(p1.z) + p2.z) / 2.0)};
    const double nx = hx / h, ny = hy / h, nz = hz / h;

    const double r = std::fabs(h / (k + 1.0));
    if (h - 1.0 > r) return 1;  // the neck has pinched off
    const int result = r < h + 1.0 ? 1 : 0;

    quadric& q = *f.quadric_pool_end;
    q.sq = {static_cast<float>(ny * ny + nz * nz - k * (nx * nx)),
            static_cast<float>(nx * nx + nz * nz - k * (ny * ny)),
            static_cast<float>(nx * nx + ny * ny - k * (nz * nz))};
    q.cross = {static_cast<float>(-2.0 * (k + 1.0) * ny * nz),
               static_cast<float>(-2.0 * (k + 1.0) * nx * nz),
               static_cast<float>(-2.0 * (k + 1.0) * nx * ny)};
    q.lin = {0.0f, 0.0f, 0.0f};
    q.k = static_cast<float>(k * (h * h) / (k + 1.0) - 1.0);
    clipplane* const caps = f.clipplane_pool_end;
    q.clip_begin = caps;
    quadric_derive(q);

    // Caps at the tangent circles, r either side of mid along the axis.
    bool stored = true;
    if (result == 1) {
        const vec3 n = {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)};
        const clipplane cap[2] = {{n, static_cast<float>(-r)}, {{-n.x, -n.y, -n.z}, static_cast<float>(-r)}};
        for (const clipplane& c : cap) {
            *f.clipplane_pool_end = c;
            plane_translate(*f.clipplane_pool_end, mid);
            if (!(stored = advance_clipplane_pool(f))) break;
        }
    }
    q.clip_end = f.clipplane_pool_end;
    // An uncapped join would reach out to infinity: drop it whole instead.
    if (!stored || !advance_quadric_pool(f)) {
        f.clipplane_pool_end = caps;
        return result;
    }
    quadric_translate(q, mid);
    return result;
}
