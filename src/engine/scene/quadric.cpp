// The algebra on quadrics, planes and vectors.
// Every formula is evaluated in double, left to right as written, and rounded
// to float only where it is stored; quadric_polar returns a float.
#include "engine/scene/quadric.h"

#include <cmath>

void quadric_derive(quadric& q) {
    // Doubling a float is exact short of overflow, so the doubled fields carry no rounding of
    // their own.
    q.sq2 = {2.0f * q.sq.x, 2.0f * q.sq.y, 2.0f * q.sq.z};
    q.cross2 = {2.0f * q.cross.x, 2.0f * q.cross.y, 2.0f * q.cross.z};
    q.lin2 = {2.0f * q.lin.x, 2.0f * q.lin.y, 2.0f * q.lin.z};
    q.k2 = 2.0f * q.k;
}

void quadric_translate(quadric& q, vec3 t) {
    const double A = q.sq.x, B = q.sq.y, C = q.sq.z;
    const double D = q.cross.x, E = q.cross.y, F = q.cross.z;
    const double G = q.lin.x, H = q.lin.y, I = q.lin.z;
    const double J = q.k;
    const double a = t.x, b = t.y, c = t.z;
    // Substituting p - t leaves the square and cross coefficients alone and changes only the
    // linear part and the constant. A unit sphere at the origin (A = B = C = 1, J = -1) moved by
    // (3, 0, 0) gets g = -6 and j = -1 + 9 = 8, which is (x - 3)^2 - 1 multiplied out.
    const double g = G - (2.0 * A * a + F * b + E * c);
    const double h = H - (2.0 * B * b + F * a + D * c);
    const double i = I - (2.0 * C * c + E * a + D * b);
    // The new constant is the old Q evaluated at -t, hence plus signs on the quadratic terms and
    // minus signs on the linear ones.
    const double j = J + A * (a * a) + B * (b * b) + C * (c * c) + D * b * c + E * a * c + F * a * b
                     - G * a - H * b - I * c;
    q.lin = {static_cast<float>(g), static_cast<float>(h), static_cast<float>(i)};
    q.k = static_cast<float>(j);
    quadric_derive(q);
}

// n . t in double.
static double dot_d(vec3 n, vec3 t) {
    return static_cast<double>(n.x) * t.x + static_cast<double>(n.y) * t.y + static_cast<double>(n.z) * t.z;
}

void plane_translate(clipplane& p, vec3 t) {
    // The plane x - 1 moved by (3, 0, 0) gets d = -1 - 3 = -4, so it keeps x <= 4.
    p.d = static_cast<float>(p.d - dot_d(p.n, t));
}

float quadric_polar(vec3 s, vec3 c, vec3 u, vec3 w) {
    const double sx = s.x, sy = s.y, sz = s.z;
    const double cx = c.x, cy = c.y, cz = c.z;
    const double ux = u.x, uy = u.y, uz = u.z;
    const double wx = w.x, wy = w.y, wz = w.z;
    // This is u dotted with the gradient of the quadratic part at w, and the half below makes it
    // the bilinear form: u = w = (1, 0, 0) gives 0.5 * 2 * s.x = s.x.
    const double sum = ux * (2.0 * sx * wx + cz * wy + cy * wz)
                     + uy * (cz * wx + 2.0 * sy * wy + cx * wz)
                     + uz * (cy * wx + cx * wy + 2.0 * sz * wz);
    return static_cast<float>(0.5 * sum);
}

void quadric_transform(quadric& q, const xform& x) {
    auto beta = [&](vec3 u, vec3 w) { return static_cast<double>(quadric_polar(q.sq, q.cross, u, w)); };
    const vec3 L = q.lin;
    const double a = beta(x.r0, x.r0), b = beta(x.r1, x.r1), c = beta(x.r2, x.r2);
    // A mixed term such as yz arises from both orders of r1 and r2, so its coefficient is twice
    // the bilinear form.
    const double d = 2.0 * beta(x.r1, x.r2), e = 2.0 * beta(x.r2, x.r0), f = 2.0 * beta(x.r0, x.r1);
    const double g = dot_d(L, x.r0) + 2.0 * beta(x.r0, x.r3);
    const double h = dot_d(L, x.r1) + 2.0 * beta(x.r1, x.r3);
    const double i = dot_d(L, x.r2) + 2.0 * beta(x.r2, x.r3);
    // The old Q at r3, the point that the new origin maps to.
    const double j = q.k + dot_d(L, x.r3) + beta(x.r3, x.r3);
    // beta reads q.sq and q.cross through the reference, so all ten new coefficients must be
    // worked out before the first one is stored.
    q.sq = {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)};
    q.cross = {static_cast<float>(d), static_cast<float>(e), static_cast<float>(f)};
    q.lin = {static_cast<float>(g), static_cast<float>(h), static_cast<float>(i)};
    q.k = static_cast<float>(j);
    quadric_derive(q);
    plane_transform(q.tex_u, x);
    plane_transform(q.tex_v, x);
}

void plane_transform(clipplane& p, const xform& x) {
    // Copied because p.n is overwritten before the new d is computed from the old normal.
    const vec3 n = p.n;
    p.n = {static_cast<float>(dot_d(n, x.r0)), static_cast<float>(dot_d(n, x.r1)),
           static_cast<float>(dot_d(n, x.r2))};
    p.d = static_cast<float>(p.d + dot_d(n, x.r3));
}

void point_transform(vec3& p, const xform& x) {
    // The offset is removed before projecting on the rows, the reverse of the order in which phi
    // applies them. A point five units from r3 along a unit r2 comes out as (0, 0, 5) with
    // orthonormal rows.
    const double dx = static_cast<double>(p.x) - x.r3.x;
    const double dy = static_cast<double>(p.y) - x.r3.y;
    const double dz = static_cast<double>(p.z) - x.r3.z;
    auto along = [&](vec3 r) { return dx * r.x + dy * r.y + dz * r.z; };
    p = {static_cast<float>(along(x.r0)), static_cast<float>(along(x.r1)), static_cast<float>(along(x.r2))};
}

vec3 vec_cross(vec3 a, vec3 b) {
    const double ax = a.x, ay = a.y, az = a.z;
    const double bx = b.x, by = b.y, bz = b.z;
    return {static_cast<float>(ay * bz - az * by), static_cast<float>(az * bx - ax * bz),
            static_cast<float>(ax * by - ay * bx)};
}

void vec_normalize(vec3& v) {
    // A zero vector makes inv infinite, and 0 times infinity turns every component into NaN.
    const double inv = 1.0 / std::sqrt(dot_d(v, v));
    v = {static_cast<float>(v.x * inv), static_cast<float>(v.y * inv), static_cast<float>(v.z * inv)};
}
