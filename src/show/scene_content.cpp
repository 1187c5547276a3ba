#include "show/scene_content.h"

#include <algorithm>
#include <iterator>

#include "engine/texture/texture.h"
#include "show/animation_rig.h"

texture clif_texture;
texture worms_texture;

// Materials. Texture planes give 16.16 texel coordinates per world unit; the
// comment is the repeat length of the 256-texel texture in world units.
//        texture          tex_u normal, offset             tex_v normal, offset            refl  ambient    lights
constinit const material materials[8] = {
    /* 1 */ {&worms_texture, {{5000000, 0, 0}, 0},     {{0, 0, 5000000}, 0},     0,    {0, 0, 0}, 3},  // 3.36
    /* 2 */ {&worms_texture, {{0, 0, 0}, 0},           {{0, 0, 0}, 0},           1024, {0, 0, 0}, 0},  // the mirror
    /* 3 */ {&clif_texture,  {{1500000, 0, 0}, 0},     {{0, 0, 1500000}, 0},     0,    {0, 0, 0}, 3},  // 11.2
    /* 4 */ {&clif_texture,  {{300000, 0, 0}, 0},      {{0, 300000, 0}, 0},      0,    {0, 0, 0}, 3},  // 55.9, walls
    /* 5 */ {&clif_texture,  {{200000, 0, 0}, 0},      {{0, 0, 200000}, 0},      0,    {0, 0, 0}, 3},  // 83.9
    /* 6 */ {&clif_texture,  {{400000, 0, 0}, 0},      {{0, 0, 400000}, 0},      0,    {0, 0, 0}, 3},  // 41.9
    /* 7 */ {&worms_texture, {{1000000, 0, 0}, 0},     {{0, 0, 1000000}, 0},     0,    {0, 0, 0}, 3},  // 16.8
    /* 8 */ {&clif_texture,  {{0, 0, 0}, 32768},       {{0, 0, 0}, 32768},       0,    {0, 0, 0}, 3},  // texel (0, 0)
};

static constexpr const material* mat(int number) { return &materials[number - 1]; }

constinit const clipplane band1[2] = {{{0, -1, 0}, -1.5f}, {{0, 1, 0}, -1.5f}};
constinit const clipplane band2[2] = {{{0, -1, 0}, -1.5f}, {{0, 1, 0}, -1.5f}};
constinit const clipplane right_cut[1] = {{{1, 0, 0}, 0}};
constinit const clipplane left_cut[1] = {{{-1, 0, 0}, 0}};

// Descriptions: Q = A x^2 + B y^2 + C z^2 + G x + H y + I z + J (no cross terms).
//   sq {A, B, C}    cross      lin {G, H, I}       J        material  clip planes             transform
constinit quadricdesc scene1_descs[5] = {
    {{0, -1, 0},  {0, 0, 0}, {0, 0, 0},         64,      mat(5), nullptr, nullptr,             nullptr},      // planes y = +-8
    {{1, 0, 1},   {0, 0, 0}, {0, 0, -200},      1900,    mat(4), nullptr, nullptr,             nullptr},      // cylinder r 90, outside
    {{-1, 0, -1}, {0, 0, 0}, {0, 0, 200},       2100,    mat(4), nullptr, nullptr,             nullptr},      // cylinder r 110, inside
    {{1, 7, 1},   {0, 0, 0}, {0, 0, 0},         -36,     mat(2), band1, band1 + 2,             &spin_frame},  // ring, outer ellipsoid
    {{-1, 5, -1}, {0, 0, 0}, {0, 0, 0},         9,       mat(2), band1, band1 + 2,             &spin_frame},  // ring, inner hyperboloid
};
constinit quadricdesc scene2_descs[5] = {
    {{0, -1, 0},  {0, 0, 0}, {0, 0, 0},         64,      mat(5), nullptr, nullptr,             nullptr},
    {{1, 0, 1},   {0, 0, 0}, {0, 0, -200},      1900,    mat(4), nullptr, nullptr,             nullptr},
    {{-1, 0, -1}, {0, 0, 0}, {0, 0, 200},       2100,    mat(4), nullptr, nullptr,             nullptr},
    {{1, 7, 1},   {0, 0, 0}, {0, 0, 0},         -36,     mat(2), band2, band2 + 2,             &spin_frame},
    {{-1, 5, -1}, {0, 0, 0}, {0, 0, 0},         9,       mat(2), band2, band2 + 2,             &spin_frame},
};
constinit quadricdesc scene3_descs[1] = {
    {{0, -1, 0},  {0, 0, 0}, {0, 40, 0},        0,       mat(3), nullptr, nullptr,             nullptr},      // planes y = 0, 40
};
constinit quadricdesc scene4_descs[1] = {
    {{0, -1, -1}, {0, 0, 0}, {0, 0, 0},         400,     mat(6), nullptr, nullptr,             nullptr},      // x-axis cylinder r 20, inside
};
constinit quadricdesc scene5_descs[8] = {
    {{0, 1, 0},   {0, 0, 0}, {0, 2, 0},         0.99f,   mat(7), nullptr, nullptr,             nullptr},      // slab y -1.1 .. -0.9
    {{1, 1, 1},   {0, 0, 0}, {-1.8f, 0, 0},     -0.4f,   mat(2), right_cut, right_cut + 1,     nullptr},      // lens, x <= 0 half
    {{1, 1, 1},   {0, 0, 0}, {1.8f, 0, 0},      -0.4f,   mat(2), left_cut, left_cut + 1,       nullptr},      // lens, x >= 0 half
    {{1, 1, 1},   {0, 0, 0}, {-50, 0, 0},       622.75f, mat(8), nullptr, nullptr,             nullptr},      // (25, 0, 0) r 1.5
    {{1, 1, 1},   {0, 0, 0}, {-50, -4, 0},      627.56f, mat(8), nullptr, nullptr,             nullptr},      // (25, 2, 0) r 1.2
    {{1, 1, 1},   {0, 0, 0}, {-50, -4.6f, -2},  631.04f, mat(8), nullptr, nullptr,             nullptr},      // (25, 2.3, 1) r 0.5
    {{1, 1, 1},   {0, 0, 0}, {-50, -4.6f, 2},   631.04f, mat(8), nullptr, nullptr,             nullptr},      // (25, 2.3, -1) r 0.5
    {{1, 1, 1},   {0, 0, 0}, {-50, -6.8f, 0},   636.07f, mat(8), nullptr, nullptr,             nullptr},      // (25, 3.4, 0) r 0.7
};

// Scene 3 joins every pair of its five spheres; scene 4 closes a triangle.
constinit connector scene3_connectors[10] = {
    {&spheres3[0], &spheres3[1], 5}, {&spheres3[0], &spheres3[2], 5}, {&spheres3[0], &spheres3[3], 5},
    {&spheres3[0], &spheres3[4], 5}, {&spheres3[1], &spheres3[2], 5}, {&spheres3[1], &spheres3[3], 5},
    {&spheres3[1], &spheres3[4], 5}, {&spheres3[2], &spheres3[3], 5}, {&spheres3[2], &spheres3[4], 5},
    {&spheres3[3], &spheres3[4], 5},
};
constinit connector scene4_connectors[3] = {
    {&spheres4[0], &spheres4[1], 2}, {&spheres4[1], &spheres4[2], 2}, {&spheres4[2], &spheres4[0], 2},
};

//            spheres                  connectors                                 material descriptions                       eye      target    light0   light1
constinit scene scene1 = {nullptr, nullptr,      nullptr, nullptr,                          mat(1),  scene1_descs, scene1_descs + 5,   &eye1, &target1, &lamp12, &lamp_zero};
constinit scene scene2 = {nullptr, nullptr,      nullptr, nullptr,                          mat(1),  scene2_descs, scene2_descs + 5,   &eye2, &target2, &lamp12, &lamp_zero};
constinit scene scene3 = {spheres3, spheres3 + 5, scene3_connectors, scene3_connectors + 10, mat(1), scene3_descs, scene3_descs + 1,   &eye3, &target3, &eye3,   &lamp3};
constinit scene scene4 = {spheres4, spheres4 + 3, scene4_connectors, scene4_connectors + 3,  mat(2), scene4_descs, scene4_descs + 1,   &eye4, &target4, &lamp4,  &eye4};
constinit scene scene5 = {nullptr, nullptr,      nullptr, nullptr,                          mat(1),  scene5_descs, scene5_descs + 3,   &eye5, &target5, &eye5,   &lamp5};

// A copy of everything restore_scene_content() puts back, taken before main runs:
// the tables above are constant-initialised, so this sees their start-up values.
namespace {
struct content_copy {
    quadricdesc descs1[5], descs2[5], descs3[1], descs4[1], descs5[8];
    connector conn3[10], conn4[3];
    scene s1, s2, s3, s4, s5;
};

content_copy take_copy() {
    content_copy c{};
    std::copy(std::begin(scene1_descs), std::end(scene1_descs), c.descs1);
    std::copy(std::begin(scene2_descs), std::end(scene2_descs), c.descs2);
    std::copy(std::begin(scene3_descs), std::end(scene3_descs), c.descs3);
    std::copy(std::begin(scene4_descs), std::end(scene4_descs), c.descs4);
    std::copy(std::begin(scene5_descs), std::end(scene5_descs), c.descs5);
    std::copy(std::begin(scene3_connectors), std::end(scene3_connectors), c.conn3);
    std::copy(std::begin(scene4_connectors), std::end(scene4_connectors), c.conn4);
    c.s1 = scene1;
    c.s2 = scene2;
    c.s3 = scene3;
    c.s4 = scene4;
    c.s5 = scene5;
    return c;
}

const content_copy start_up = take_copy();
}  // namespace

void restore_scene_content() {
    std::copy(std::begin(start_up.descs1), std::end(start_up.descs1), scene1_descs);
    std::copy(std::begin(start_up.descs2), std::end(start_up.descs2), scene2_descs);
    std::copy(std::begin(start_up.descs3), std::end(start_up.descs3), scene3_descs);
    std::copy(std::begin(start_up.descs4), std::end(start_up.descs4), scene4_descs);
    std::copy(std::begin(start_up.descs5), std::end(start_up.descs5), scene5_descs);
    std::copy(std::begin(start_up.conn3), std::end(start_up.conn3), scene3_connectors);
    std::copy(std::begin(start_up.conn4), std::end(start_up.conn4), scene4_connectors);
    scene1 = start_up.s1;
    scene2 = start_up.s2;
    scene3 = start_up.s3;
    scene4 = start_up.s4;
    scene5 = start_up.s5;
}

int32_t scene_number(const scene* s) {
    const scene* all[] = {&scene1, &scene2, &scene3, &scene4, &scene5};
    for (int32_t i = 0; i < 5; ++i)
        if (s == all[i]) return i + 1;
    return 0;
}
