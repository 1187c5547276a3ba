#pragma once
// Quadric surfaces with clip planes and the algebra on them. The scene build
// appends them to a frame's pools (frame_scene.h) in world coordinates, then
// moves everything into camera coordinates; the ray tracer reads the pools.
#include <cstdint>

struct texture;
struct samplenode;

struct vec3 {
    float x, y, z;
};

// Affine map phi(v) = v.x * r0 + v.y * r1 + v.z * r2 + r3 from new to old coordinates.
struct xform {
    vec3 r0, r1, r2, r3;
};

// Plane function f(p) = n . p + d; points with f(p) <= 0 are kept.
// Texture-mapping planes share this layout.
struct clipplane {
    vec3 n;
    float d;
};

// Q(x,y,z) = A x^2 + B y^2 + C z^2 + D yz + E xz + F xy + G x + H y + I z + J.
struct quadric {
    vec3 sq;      // A, B, C
    vec3 sq2;     // 2A, 2B, 2C
    vec3 cross;   // D (yz), E (xz), F (xy)
    vec3 cross2;  // 2D, 2E, 2F
    vec3 lin;     // G, H, I
    vec3 lin2;    // 2G, 2H, 2I
    float k;      // J
    float k2;     // 2J
    clipplane* clip_begin;  // half-open range in the frame's clipplane_pool, or both null
    clipplane* clip_end;
    const struct texture* texture;
    clipplane tex_u;        // u = tex_u.n . p + tex_u.d, 16.16 texels
    clipplane tex_v;
    int32_t ambient[3];     // red, green, blue light levels
    int32_t reflective;     // nonzero: the surface reflects
    uint32_t light_mask;    // bit i: working light i lights this surface
    // The design's list of this frame's primary samples that hit it. The
    // sampler keeps such lists per thread instead (sampler_worker::heads), so
    // nothing reads or writes this one.
    samplenode* samples;
};

constexpr int quadric_pool_capacity = 1024;
constexpr int clipplane_pool_capacity = 1024;

// Any producer that writes coefficients directly, before the quadric is used:
// sets the doubled fields to exactly twice their base fields.
void quadric_derive(quadric& q);
// Connector build: Q'(p) = Q(p - t). Leaves the texture planes and clip range.
void quadric_translate(quadric& q, vec3 t);
// Connector caps: moves the plane by t (d' = d - n . t).
void plane_translate(clipplane& p, vec3 t);
// The symmetric bilinear form of the quadratic part with square coefficients s
// and cross coefficients c (yz, xz, xy); beta(u, u) is the quadratic part at u.
float quadric_polar(vec3 s, vec3 c, vec3 u, vec3 w);
// Scene build (description transform, then camera): Q'(v) = Q(phi(v)); the
// texture planes follow, the clip planes are their owner's business.
void quadric_transform(quadric& q, const xform& x);
// Scene build, for clip planes: f'(v) = f(phi(v)).
void plane_transform(clipplane& p, const xform& x);
// Scene build, for light positions: the inverse of phi when r0, r1, r2 are
// orthonormal.
void point_transform(vec3& p, const xform& x);
vec3 vec_cross(vec3 a, vec3 b);
// No guard against a zero vector: callers never pass one.
void vec_normalize(vec3& v);
