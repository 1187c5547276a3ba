/*
 * Holds the whole show as a table of timed events, ordered by start row, with a setup function
 * that arms it and a lookup for its last row. An event names its target by byte offset in the show
 * record, not by pointer, so one constant table can serve any show state. show_setup hands the
 * table to the state's timeline, and each later timeline step is given the record that the offsets
 * apply to. New events must keep the order by start row and stay ahead of the terminator.
 */
#include "show/show_script.h"

#include <cstddef>

#include "engine/timeline/actions.h"
#include "show/show_state.h"

namespace {

// Start rows in the table are 0 or more, so -1 cannot be mistaken for a real end row. The set_
// events carry it, except the set_float at row 448, whose end equals its start.
constexpr float once = -1;  // end of a one-shot

// A variable of the show record, as an event's target, and its address in the
// record as the word of a set_word.
#define VAR(member) static_cast<intptr_t>(offsetof(show_record, member))
// Expands to the same offset as VAR; the second name marks a value to be stored, not a place to
// write. Neither carries a type, so nothing checks that an action fits its target: pointers need
// set_word, integers set_int_from_float or lerp_int, floats set_float or lerp_float.
// scene5_descs[8] is one past the last of eight entries and serves only as an end pointer.
#define ADDRESS(member) VAR(member)
// A word of 0 would be the offset of the record's start, so a pointer is cleared with this word
// instead. The script uses it once, to take the mask away at row 96 after setting it at row 64.
constexpr intptr_t none = tl_null_word;

// Light colour components.
constexpr intptr_t l0_red = VAR(light_table[0].colour[0]);
// Green and blue of light 0 trade places over rows 64 to 384, always adding up to 10000: at row
// 128 they are 3200 and 6800. That range runs straight across the change to scene 2, so this cut
// has no fade.
constexpr intptr_t l0_green = VAR(light_table[0].colour[1]);
// The changes to scenes 3, 4 and 5 at rows 448, 960 and 1280 each follow a fade of all six
// components to 0, as does the jump of anim_phase from 12 to 40 at row 1152. Moving one of these
// cuts means moving its fades too, or the jump shows in full light.
constexpr intptr_t l0_blue = VAR(light_table[0].colour[2]);
// No event writes light 1 in rows 64 to 128 or 192 to 384, so it keeps what the last one left. The
// next range need not start there: red ends at 2000 by row 192 and starts from 3000 at row 384.
constexpr intptr_t l1_red = VAR(light_table[1].colour[0]);
constexpr intptr_t l1_green = VAR(light_table[1].colour[1]);
constexpr intptr_t l1_blue = VAR(light_table[1].colour[2]);

// Coefficients of scene 3's first description, morphed from two planes into a cylinder.
constexpr intptr_t s3_a = VAR(scene3_descs[0].sq.x);
// Goes from -1 to 0 while a and c go from 0 to -1, so the shape turns from the planes y = 0 and y
// = 40 into an upright cylinder. With all five coefficients halfway, Q is -0.5 (x^2 + y^2 + z^2) +
// 20 y + 200, a sphere about (0, 20, 0) with radius sqrt(800), about 28.3. The five events must
// share rows 640 to 704, or other shapes appear on the way.
constexpr intptr_t s3_b = VAR(scene3_descs[0].sq.y);
// Moves exactly as a does; unequal values would make the cylinder's section an ellipse.
constexpr intptr_t s3_c = VAR(scene3_descs[0].sq.z);
// Starts from 40, the value in the scene's own description, as the other four start from theirs,
// so nothing jumps at row 640. Once it reaches 0 the cylinder no longer depends on y. The camera
// drop waits until row 768 because the plane y = 0 would otherwise stand in its way.
constexpr intptr_t s3_h = VAR(scene3_descs[0].lin.y);
// Ends at 400, the square of the cylinder's radius of 20. At (0, 20, 0) Q stays 400 through the
// whole morph, as the terms of the planes shrink by what this one gains.
constexpr intptr_t s3_j = VAR(scene3_descs[0].k);

}  // namespace

// Every event has trigger 0. value is the word of set_word (an address in the
// show record, or none); from (and to) the numbers of the other actions.
const tlevent show_script[show_event_count + 1] = {
    //        start   end  trg  action              target                     value                      from     to
    /*   0 */ {    0, once, 0, set_word,           VAR(cur_scene),            ADDRESS(scene1),           0,       0},
    /*   1 */ {    0, once, 0, set_int_from_float, VAR(glow_mode),            0,                         1,       0},
    /*   2 */ {    0,  128, 0, lerp_float,         VAR(anim_phase),           0,                         5.3f,    0.3f},
    /*   3 */ {    0,  448, 0, lerp_float,         VAR(cam_roll),             0,                         1,       -1.5f},
    /*   4 */ {    0,   64, 0, lerp_int,           l0_red,                    0,                         0,       0},
    /*   5 */ {    0,   64, 0, lerp_int,           l0_green,                  0,                         0,       1000},
    /*   6 */ {    0,   64, 0, lerp_int,           l0_blue,                   0,                         0,       4000},
    /*   7 */ {    0,   64, 0, lerp_int,           l1_red,                    0,                         0,       2500},
    /*   8 */ {    0,   64, 0, lerp_int,           l1_green,                  0,                         0,       0},
    /*   9 */ {    0,   64, 0, lerp_int,           l1_blue,                   0,                         0,       1000},
    /*  10 */ {    0,  128, 0, lerp_float,         VAR(fov_scale),            0,                         2,       1},
    /*  11 */ {   64, once, 0, set_word,           VAR(mask_image),           ADDRESS(mask_data),        0,       0},
    /*  12 */ {   64,  384, 0, lerp_int,           l0_red,                    0,                         0,       0},
    /*  13 */ {   64,  384, 0, lerp_int,           l0_green,                  0,                         2000,    8000},
    /*  14 */ {   64,  384, 0, lerp_int,           l0_blue,                   0,                         8000,    2000},
    /*  15 */ {   96, once, 0, set_word,           VAR(mask_image),           none,                      0,       0},
    /*  16 */ {  128, once, 0, set_word,           VAR(cur_scene),            ADDRESS(scene2),           0,       0},
    /*  17 */ {  128, once, 0, set_float,          VAR(cam_roll),             0,                         -0.5f,   0},
    /*  18 */ {  128, once, 0, set_int_from_float, VAR(glow_mode),            0,                         0,       0},
    /*  19 */ {  128,  132, 0, lerp_float,         VAR(fov_scale),            0,                         0.7f,    0.9f},
    /*  20 */ {  128,  448, 0, lerp_float,         VAR(anim_phase),           0,                         0.3f,    -12},
    /*  21 */ {  128,  192, 0, lerp_int,           l1_red,                    0,                         2000,    2000},
    /*  22 */ {  128,  192, 0, lerp_int,           l1_green,                  0,                         2000,    1500},
    /*  23 */ {  128,  192, 0, lerp_int,           l1_blue,                   0,                         0,       0},
    /*  24 */ {  132,  144, 0, lerp_float,         VAR(fov_scale),            0,                         0.9f,    1.2f},
    /*  25 */ {  144,  384, 0, lerp_float,         VAR(fov_scale),            0,                         1.2f,    1.5f},
    /*  26 */ {  384, once, 0, set_float,          VAR(fov_scale),            0,                         1,       0},
    /*  27 */ {  384,  416, 0, lerp_int,           l0_red,                    0,                         0,       0},
    /*  28 */ {  384,  416, 0, lerp_int,           l0_green,                  0,                         8000,    0},
    /*  29 */ {  384,  416, 0, lerp_int,           l0_blue,                   0,                         2000,    0},
    /*  30 */ {  384,  448, 0, lerp_int,           l1_red,                    0,                         3000,    0},
    /*  31 */ {  384,  448, 0, lerp_int,           l1_green,                  0,                         1000,    0},
    /*  32 */ {  384,  448, 0, lerp_int,           l1_blue,                   0,                         0,       0},
    /*  33 */ {  416, once, 0, set_float,          VAR(fov_scale),            0,                         0.7f,    0},
    /*  34 */ {  448,  448, 0, set_float,          VAR(fov_scale),            0,                         0.9f,    0},
    /*  35 */ {  448, once, 0, set_word,           VAR(cur_scene),            ADDRESS(scene3),           0,       0},
    /*  36 */ {  448,  960, 0, lerp_float,         VAR(anim_phase),           0,                         0,       40},
    /*  37 */ {  448,  512, 0, lerp_int,           l0_red,                    0,                         0,       2000},
    /*  38 */ {  448,  512, 0, lerp_int,           l0_green,                  0,                         0,       2500},
    /*  39 */ {  448,  512, 0, lerp_int,           l0_blue,                   0,                         0,       1500},
    /*  40 */ {  480,  512, 0, lerp_int,           l1_red,                    0,                         0,       2500},
    /*  41 */ {  480,  512, 0, lerp_int,           l1_green,                  0,                         0,       500},
    /*  42 */ {  480,  512, 0, lerp_int,           l1_blue,                   0,                         0,       0},
    /*  43 */ {  640,  704, 0, lerp_float,         s3_a,                      0,                         0,       -1},
    /*  44 */ {  640,  704, 0, lerp_float,         s3_b,                      0,                         -1,      0},
    /*  45 */ {  640,  704, 0, lerp_float,         s3_h,                      0,                         40,      0},
    /*  46 */ {  640,  704, 0, lerp_float,         s3_j,                      0,                         0,       400},
    /*  47 */ {  640,  704, 0, lerp_float,         s3_c,                      0,                         0,       -1},
    /*  48 */ {  640,  960, 0, lerp_float,         VAR(cam_roll),             0,                         -0.5f,   -4.5f},
    /*  49 */ {  768,  832, 0, lerp_float,         VAR(cam_drop),             0,                         0,       8},
    /*  50 */ {  832, once, 0, set_float,          VAR(cam_drop),             0,                         8,       0},
    /*  51 */ {  896,  960, 0, lerp_int,           l0_red,                    0,                         2000,    0},
    /*  52 */ {  896,  960, 0, lerp_int,           l0_green,                  0,                         2500,    0},
    /*  53 */ {  896,  960, 0, lerp_int,           l0_blue,                   0,                         1500,    0},
    /*  54 */ {  896,  960, 0, lerp_int,           l1_red,                    0,                         2500,    0},
    /*  55 */ {  896,  960, 0, lerp_int,           l1_green,                  0,                         500,     0},
    /*  56 */ {  896,  960, 0, lerp_int,           l1_blue,                   0,                         0,       0},
    /*  57 */ {  960, once, 0, set_int_from_float, VAR(glow_mode),            0,                         0,       0},
    /*  58 */ {  960, 1088, 0, lerp_float,         VAR(fov_scale),            0,                         1.5f,    0.5f},
    /*  59 */ {  960, 1152, 0, lerp_float,         VAR(anim_phase),           0,                         0,       12},
    /*  60 */ {  960, once, 0, set_word,           VAR(cur_scene),            ADDRESS(scene4),           0,       0},
    /*  61 */ {  960,  992, 0, lerp_int,           l0_red,                    0,                         0,       1500},
    /*  62 */ {  960,  992, 0, lerp_int,           l0_green,                  0,                         0,       2000},
    /*  63 */ {  960,  992, 0, lerp_int,           l0_blue,                   0,                         0,       2500},
    /*  64 */ {  960,  992, 0, lerp_int,           l1_red,                    0,                         0,       2500},
    /*  65 */ {  960,  992, 0, lerp_int,           l1_green,                  0,                         0,       500},
    /*  66 */ {  960,  992, 0, lerp_int,           l1_blue,                   0,                         0,       100},
    /*  67 */ { 1120, 1152, 0, lerp_int,           l0_red,                    0,                         1500,    0},
    /*  68 */ { 1120, 1152, 0, lerp_int,           l0_green,                  0,                         2000,    0},
    /*  69 */ { 1120, 1152, 0, lerp_int,           l0_blue,                   0,                         2500,    0},
    /*  70 */ { 1120, 1152, 0, lerp_int,           l1_red,                    0,                         2500,    0},
    /*  71 */ { 1120, 1152, 0, lerp_int,           l1_green,                  0,                         500,     0},
    /*  72 */ { 1120, 1152, 0, lerp_int,           l1_blue,                   0,                         100,     0},
    /*  73 */ { 1152, once, 0, set_int_from_float, VAR(glow_mode),            0,                         1,       0},
    /*  74 */ { 1152, 1280, 0, lerp_float,         VAR(fov_scale),            0,                         2.5f,    0.7f},
    /*  75 */ { 1152, 1280, 0, lerp_float,         VAR(anim_phase),           0,                         40,      48},
    /*  76 */ { 1152, 1248, 0, lerp_int,           l0_red,                    0,                         500,     500},
    /*  77 */ { 1152, 1248, 0, lerp_int,           l0_green,                  0,                         0,       0},
    /*  78 */ { 1152, 1248, 0, lerp_int,           l0_blue,                   0,                         2500,    2500},
    /*  79 */ { 1152, 1248, 0, lerp_int,           l1_red,                    0,                         2500,    2500},
    /*  80 */ { 1152, 1248, 0, lerp_int,           l1_green,                  0,                         0,       0},
    /*  81 */ { 1152, 1248, 0, lerp_int,           l1_blue,                   0,                         100,     100},
    /*  82 */ { 1248, 1280, 0, lerp_int,           l0_red,                    0,                         500,     0},
    /*  83 */ { 1248, 1280, 0, lerp_int,           l0_green,                  0,                         0,       0},
    /*  84 */ { 1248, 1280, 0, lerp_int,           l0_blue,                   0,                         2500,    0},
    /*  85 */ { 1248, 1280, 0, lerp_int,           l1_red,                    0,                         2500,    0},
    /*  86 */ { 1248, 1280, 0, lerp_int,           l1_green,                  0,                         0,       0},
    /*  87 */ { 1248, 1280, 0, lerp_int,           l1_blue,                   0,                         100,     0},
    /*  88 */ { 1280, once, 0, set_word,           VAR(cur_scene),            ADDRESS(scene5),           0,       0},
    /*  89 */ { 1280, once, 0, set_float,          VAR(cam_roll),             0,                         0.05f,   0},
    /*  90 */ { 1280, once, 0, set_float,          VAR(cam_drop),             0,                         0,       0},
    /*  91 */ { 1280, 1792, 0, lerp_float,         VAR(anim_phase),           0,                         0,       32},
    /*  92 */ { 1280, 1344, 0, lerp_int,           l0_red,                    0,                         0,       1000},
    /*  93 */ { 1280, 1344, 0, lerp_int,           l0_green,                  0,                         0,       0},
    /*  94 */ { 1280, 1344, 0, lerp_int,           l0_blue,                   0,                         0,       4000},
    /*  95 */ { 1280, 1344, 0, lerp_int,           l1_red,                    0,                         0,       0},
    /*  96 */ { 1280, 1344, 0, lerp_int,           l1_green,                  0,                         0,       5000},
    /*  97 */ { 1280, 1344, 0, lerp_int,           l1_blue,                   0,                         0,       2000},
    /*  98 */ { 1472, once, 0, set_word,           VAR(scene5.descs_end),     ADDRESS(scene5_descs[8]),  0,       0},
    /*  99 */ { 1504, 1568, 0, lerp_int,           l0_red,                    0,                         1000,    0},
    /* 100 */ { 1504, 1568, 0, lerp_int,           l0_green,                  0,                         0,       0},
    /* 101 */ { 1504, 1568, 0, lerp_int,           l0_blue,                   0,                         4000,    0},
    /* 102 */ { 1504, 1568, 0, lerp_int,           l1_red,                    0,                         0,       0},
    /* 103 */ { 1504, 1568, 0, lerp_int,           l1_green,                  0,                         5000,    0},
    /* 104 */ { 1504, 1568, 0, lerp_int,           l1_blue,                   0,                         2000,    0},
    /* 105 */ { 1600, once, 0, set_int_from_float, VAR(quit_flag),            0,                         1,       0},
    /* 106 */ {10000, once, 0, nullptr,            0,                         0,                         0,       0},  // terminator
};

// Arms a show that already holds its start-up content; it does not restore what an earlier run
// changed, so a restart needs the reset first. The scene and colours set here are provisional,
// since events starting at row 0 target the same variables.
void show_setup(show_state& show) {
    // Gives the show a scene even before its first timeline step, so a build at that point does
    // not find null.
    show.cur_scene = &show.scene5;
    // The same colour that scene 5's own fade-in reaches for light 0 at row 1344.
    show.light_table[0].colour[0] = 1000;
    show.light_table[0].colour[1] = 0;
    show.light_table[0].colour[2] = 4000;
    show.light_table[1].colour[0] = 8000;
    show.light_table[1].colour[1] = 3000;
    show.light_table[1].colour[2] = 0;
    // The + 1 takes in the terminator. Its start of 10000 lies far beyond the quit event at row
    // 1600, and its action is null, so it must not come due.
    timeline_start(show.tl, show_script, show_event_count + 1);
}

// Looks the end up in the table, so moving the quit event moves the result with it; as it stands
// the answer is 1600. Ranges may run past that row: scene 5's anim_phase is laid out to row 1792
// and has covered 320 of its 512 rows by then, which puts it at 20 of 32.
float show_end_row() {
    // The first match wins, which is the earliest as the table is ordered by start. The terminator
    // is scanned too, with target 0, but the quit event returns before it is reached.
    for (const tlevent& e : show_script)
        if (e.target == VAR(quit_flag)) return e.start;
    // Reached only if no event targets quit_flag; 0 then stands for a show without an end event,
    // not for a length.
    return 0.0f;
}
