/*
 * Lays the built-in materials, surfaces, connectors and scene records into a show record. Local
 * tables are copied into s first, then the scene records are filled with pointers to those copies
 * and to the vectors the rig moves. Since the pointers lead into s itself, a record copied
 * elsewhere would still point at the old one until this is run on it. scene_number goes the other
 * way, from a scene's address to its number.
 */
#include "show/scene_content.h"

#include <algorithm>
#include <iterator>

#include "engine/texture/texture.h"
#include "show/show_state.h"

// A point is kept where normal . point + offset <= 0. At y = 2 the second plane gives 2 - 1.5 =
// 0.5, so the point is cut; at y = 1 it gives -0.5, so it stays.
constinit const clipplane band1[2] = {{{0, -1, 0}, -1.5f}, {{0, 1, 0}, -1.5f}};
constinit const clipplane band2[2] = {{{0, -1, 0}, -1.5f}, {{0, 1, 0}, -1.5f}};
// Named for the side removed: x <= 0 remains.
constinit const clipplane right_cut[1] = {{{1, 0, 0}, 0}};
constinit const clipplane left_cut[1] = {{{-1, 0, 0}, 0}};

void scene_content_start(show_record& s) {
    // The materials copy these pointers, so both textures must be set in s before the call; a
    // later change there does not reach the materials.
    const texture* const worms_texture = s.worms_texture;
    const texture* const clif_texture = s.clif_texture;

    // Materials. Texture planes give 16.16 texel coordinates per world unit; the
    // comment is the repeat length of the 256-texel texture in world units.
    //            texture         tex_u normal, offset      tex_v normal, offset      refl  ambient    lights
    const material materials[8] = {
        /* 1 */ {worms_texture, {{5000000, 0, 0}, 0},     {{0, 0, 5000000}, 0},     0,    {0, 0, 0}, 3},  // 3.36
        /* 2 */ {worms_texture, {{0, 0, 0}, 0},           {{0, 0, 0}, 0},           1024, {0, 0, 0}, 0},  // the mirror
        /* 3 */ {clif_texture,  {{1500000, 0, 0}, 0},     {{0, 0, 1500000}, 0},     0,    {0, 0, 0}, 3},  // 11.2
        /* 4 */ {clif_texture,  {{300000, 0, 0}, 0},      {{0, 300000, 0}, 0},      0,    {0, 0, 0}, 3},  // 55.9, walls
        /* 5 */ {clif_texture,  {{200000, 0, 0}, 0},      {{0, 0, 200000}, 0},      0,    {0, 0, 0}, 3},  // 83.9
        /* 6 */ {clif_texture,  {{400000, 0, 0}, 0},      {{0, 0, 400000}, 0},      0,    {0, 0, 0}, 3},  // 41.9
        /* 7 */ {worms_texture, {{1000000, 0, 0}, 0},     {{0, 0, 1000000}, 0},     0,    {0, 0, 0}, 3},  // 16.8
        /* 8 */ {clif_texture,  {{0, 0, 0}, 32768},       {{0, 0, 0}, 32768},       0,    {0, 0, 0}, 3},  // texel (0, 0)
    };
    std::copy(std::begin(materials), std::end(materials), s.materials);
    // Takes the table's numbers, 1 to 8, and returns an address in s. Pointing at the local array
    // instead would leave the descriptions dangling after return.
    auto mat = [&s](int number) -> const material* { return &s.materials[number - 1]; };
    // The rings hold this address, so the rig turns them by rewriting the frame, with no change to
    // the descriptions.
    xform* const spin_frame = &s.spin_frame;

    // Descriptions: Q = A x^2 + B y^2 + C z^2 + G x + H y + I z + J (no cross terms).
    //   sq {A, B, C}    cross      lin {G, H, I}       J        material  clip planes             transform
    const quadricdesc scene1_descs[5] = {
        {{0, -1, 0},  {0, 0, 0}, {0, 0, 0},         64,      mat(5), nullptr, nullptr,             nullptr},     // planes y = +-8
        {{1, 0, 1},   {0, 0, 0}, {0, 0, -200},      1900,    mat(4), nullptr, nullptr,             nullptr},     // cylinder r 90, outside
        {{-1, 0, -1}, {0, 0, 0}, {0, 0, 200},       2100,    mat(4), nullptr, nullptr,             nullptr},     // cylinder r 110, inside
        {{1, 7, 1},   {0, 0, 0}, {0, 0, 0},         -36,     mat(2), band1, band1 + 2,             spin_frame},  // ring, outer ellipsoid
        {{-1, 5, -1}, {0, 0, 0}, {0, 0, 0},         9,       mat(2), band1, band1 + 2,             spin_frame},  // ring, inner hyperboloid
    };
    // Same shapes as scene 1, with its own clip list. The ring's two surfaces meet where 36 - 7
    // y^2 = 9 + 5 y^2, so y = +-1.5 at radius 4.5, which is where the band cuts. At y = 0 the
    // radii are 6 outside and 3 inside. Changing a coefficient without the band would open a gap
    // or leave loose edges.
    const quadricdesc scene2_descs[5] = {
        {{0, -1, 0},  {0, 0, 0}, {0, 0, 0},         64,      mat(5), nullptr, nullptr,             nullptr},
        {{1, 0, 1},   {0, 0, 0}, {0, 0, -200},      1900,    mat(4), nullptr, nullptr,             nullptr},
        {{-1, 0, -1}, {0, 0, 0}, {0, 0, 200},       2100,    mat(4), nullptr, nullptr,             nullptr},
        {{1, 7, 1},   {0, 0, 0}, {0, 0, 0},         -36,     mat(2), band2, band2 + 2,             spin_frame},
        {{-1, 5, -1}, {0, 0, 0}, {0, 0, 0},         9,       mat(2), band2, band2 + 2,             spin_frame},
    };
    // Q = y (40 - y) is positive between the planes: 400 at y = 20.
    const quadricdesc scene3_descs[1] = {
        {{0, -1, 0},  {0, 0, 0}, {0, 40, 0},        0,       mat(3), nullptr, nullptr,             nullptr},     // planes y = 0, 40
    };
    const quadricdesc scene4_descs[1] = {
        {{0, -1, -1}, {0, 0, 0}, {0, 0, 0},         400,     mat(6), nullptr, nullptr,             nullptr},     // x-axis cylinder r 20, inside
    };
    // The lens halves are spheres of radius 1.1 centred at x = 0.9 and x = -0.9, since 0.81 + 0.4
    // = 1.21. After clipping they span x from -0.2 to 0.2 and meet in a rim of radius sqrt(0.4),
    // about 0.63. The five small spheres must stay last, because the scene starts with the first
    // three entries only.
    const quadricdesc scene5_descs[8] = {
        {{0, 1, 0},   {0, 0, 0}, {0, 2, 0},         0.99f,   mat(7), nullptr, nullptr,             nullptr},     // slab y -1.1 .. -0.9
        {{1, 1, 1},   {0, 0, 0}, {-1.8f, 0, 0},     -0.4f,   mat(2), right_cut, right_cut + 1,     nullptr},     // lens, x <= 0 half
        {{1, 1, 1},   {0, 0, 0}, {1.8f, 0, 0},      -0.4f,   mat(2), left_cut, left_cut + 1,       nullptr},     // lens, x >= 0 half
        {{1, 1, 1},   {0, 0, 0}, {-50, 0, 0},       622.75f, mat(8), nullptr, nullptr,             nullptr},     // (25, 0, 0) r 1.5
        {{1, 1, 1},   {0, 0, 0}, {-50, -4, 0},      627.56f, mat(8), nullptr, nullptr,             nullptr},     // (25, 2, 0) r 1.2
        {{1, 1, 1},   {0, 0, 0}, {-50, -4.6f, -2},  631.04f, mat(8), nullptr, nullptr,             nullptr},     // (25, 2.3, 1) r 0.5
        {{1, 1, 1},   {0, 0, 0}, {-50, -4.6f, 2},   631.04f, mat(8), nullptr, nullptr,             nullptr},     // (25, 2.3, -1) r 0.5
        {{1, 1, 1},   {0, 0, 0}, {-50, -6.8f, 0},   636.07f, mat(8), nullptr, nullptr,             nullptr},     // (25, 3.4, 0) r 0.7
    };
    std::copy(std::begin(scene1_descs), std::end(scene1_descs), s.scene1_descs);
    std::copy(std::begin(scene2_descs), std::end(scene2_descs), s.scene2_descs);
    // On a restart this also undoes the script's morph of the first description.
    std::copy(std::begin(scene3_descs), std::end(scene3_descs), s.scene3_descs);
    std::copy(std::begin(scene4_descs), std::end(scene4_descs), s.scene4_descs);
    std::copy(std::begin(scene5_descs), std::end(scene5_descs), s.scene5_descs);

    // Scene 3 joins every pair of its five spheres; scene 4 closes a triangle.
    sphere* const spheres3 = s.spheres3;
    // Only addresses are taken here; the rig supplies the centres.
    sphere* const spheres4 = s.spheres4;
    // Five spheres give 5 * 4 / 2 = 10 pairs, each listed once with the lower index first.
    const connector scene3_connectors[10] = {
        {&spheres3[0], &spheres3[1], 5}, {&spheres3[0], &spheres3[2], 5}, {&spheres3[0], &spheres3[3], 5},
        {&spheres3[0], &spheres3[4], 5}, {&spheres3[1], &spheres3[2], 5}, {&spheres3[1], &spheres3[3], 5},
        {&spheres3[1], &spheres3[4], 5}, {&spheres3[2], &spheres3[3], 5}, {&spheres3[2], &spheres3[4], 5},
        {&spheres3[3], &spheres3[4], 5},
    };
    const connector scene4_connectors[3] = {
        {&spheres4[0], &spheres4[1], 2}, {&spheres4[1], &spheres4[2], 2}, {&spheres4[2], &spheres4[0], 2},
    };
    std::copy(std::begin(scene3_connectors), std::end(scene3_connectors), s.scene3_connectors);
    std::copy(std::begin(scene4_connectors), std::end(scene4_connectors), s.scene4_connectors);

    quadricdesc* const d1 = s.scene1_descs;
    quadricdesc* const d2 = s.scene2_descs;
    quadricdesc* const d3 = s.scene3_descs;
    quadricdesc* const d4 = s.scene4_descs;
    quadricdesc* const d5 = s.scene5_descs;
    connector* const c3 = s.scene3_connectors;
    connector* const c4 = s.scene4_connectors;
    //          spheres                  connectors          material descriptions  eye      target      light0     light1
    s.scene1 = {nullptr, nullptr,      nullptr, nullptr,     mat(1),  d1, d1 + 5,   &s.eye1, &s.target1, &s.lamp12, &s.lamp_zero};
    s.scene2 = {nullptr, nullptr,      nullptr, nullptr,     mat(1),  d2, d2 + 5,   &s.eye2, &s.target2, &s.lamp12, &s.lamp_zero};
    // Using eye3 as light0's position makes that light travel with the camera.
    s.scene3 = {spheres3, spheres3 + 5, c3, c3 + 10,         mat(1),  d3, d3 + 1,   &s.eye3, &s.target3, &s.eye3,   &s.lamp3};
    s.scene4 = {spheres4, spheres4 + 3, c4, c4 + 3,          mat(2),  d4, d4 + 1,   &s.eye4, &s.target4, &s.lamp4,  &s.eye4};
    // The range ends after the slab and the lens halves. The script later moves the end to d5 + 8,
    // and this assignment takes it back to three.
    s.scene5 = {nullptr, nullptr,      nullptr, nullptr,     mat(1),  d5, d5 + 3,   &s.eye5, &s.target5, &s.eye5,   &s.lamp5};
}

// Compares addresses, not contents: null, or a scene of another show record, gives 0.
int32_t scene_number(const show_record& show, const scene* s) {
    const scene* all[] = {&show.scene1, &show.scene2, &show.scene3, &show.scene4, &show.scene5};
    for (int32_t i = 0; i < 5; ++i)
        if (s == all[i]) return i + 1;
    return 0;
}
