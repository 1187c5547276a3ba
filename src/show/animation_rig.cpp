/*
 * Turns the phase p and the drop d into eyes, targets, lamps, sphere centres and a spinning frame,
 * using sines and cosines at unrelated rates. store narrows the double results to float, and
 * wobble adds bounded irregular motion. The outputs depend on p and d alone, except target4, which
 * reads the spheres4 centres before the same call replaces them. A second call at an unchanged
 * phase can therefore still move target4.
 */
#include "show/animation_rig.h"

#include <cmath>

#include "show/show_state.h"

// The inner cosine shifts the phase of a slow sine by at most 0.2546 rad, so the result stays
// within -1 to 1 and the main period is about 12.2. wobble(0) is sin(0.2546456), about 0.252.
double wobble(float x) {
    double v = x;
    return std::sin(0.2546456 * std::cos(0.753452452 * v - std::sin(2.15321231 * v)) +
                    0.51345236756 * v);
}

// Each output component is computed in double and stored as float.
static vec3 store(double x, double y, double z) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// Rounds an intermediate value that goes on into double arithmetic; without it the low bits of the
// outputs change.
static float f32(double x) { return static_cast<float>(x); }

// Phase offsets of the scene-3 spheres on their circle.
static const double spheres3_alpha[5] = {1.567, 1.345, 0.123, 1.123, 3.123};
// alpha shifts x and beta shifts z. As the two differ for each sphere, the paths are ellipses at y
// = 0 with x and z within -3 to 3.
static const double spheres3_beta[5] = {0.761, 1.761, 0.982, 2.982, 4.982};

void animation_rig(show_record& show) {
    const double p = show.anim_phase;
    const double d = show.cam_drop;
    vec3 &eye1 = show.eye1, &target1 = show.target1, &eye2 = show.eye2, &target2 = show.target2;
    vec3 &eye3 = show.eye3, &target3 = show.target3, &eye4 = show.eye4, &target4 = show.target4;
    vec3 &eye5 = show.eye5, &target5 = show.target5;
    vec3 &lamp12 = show.lamp12, &lamp3 = show.lamp3, &lamp4 = show.lamp4, &lamp5 = show.lamp5;
    sphere* const spheres3 = show.spheres3;
    sphere* const spheres4 = show.spheres4;
    xform& spin_frame = show.spin_frame;
    using std::cos;
    using std::exp;
    using std::sin;

    const double h = 0.5 * p;
    // Angle of target1, equal to eye1's at p = 10/3. At p = 5.3 it is 5.359, and at p = 0.3 it is
    // 0.209. The x offsets 1 and 2 keep eye and target apart where the angles meet.
    const double q = 1.03 * p - 0.1;
    const double r = 2.7567456 * p + 2;
    const double s = sin(0.7234241 * p);
    // s lies within -1 to 1, so the exponential keeps the orbit scale positive: k1 runs from about
    // 0.745 to 3.02.
    const double k1 = f32(1.5 * exp(0.7 * s));
    const double k2 = f32(0.4 * exp(0.6 * s));
    const double k3 = f32(0.5 * exp(0.4 * s));
    const float a = f32(p + 4.12326);
    const float b = f32(p + 3.86786);
    const float c = f32(p + 4.56456);
    const float e = f32(p + 5.56456);
    const float f = f32(p + 3.56456);
    const double t = 2.4 * p;
    const double u = 3.7455234 * p;
    const double v = 2.343345 * p;
    const double w = 2.345345 * p;

    // A circle of radius 100 about (1, 0, 100), midway between scene 1's walls of radius 90 and
    // 110.
    eye1 = store(100 * sin(p) + 1, 0, 100 - 100 * cos(p));
    target1 = store(100 * sin(q) + 2, wobble(f32(p)), 100 - 100 * cos(q));
    lamp12 = store(100 * sin(1.5 * (p - 4) + 4) + 1, 0, 100 - 100 * cos(1.4 * (p - 2.5) + 2.5));
    eye2 = store(wobble(f32(h + 9.12326)) - 10 * cos(h),
                 wobble(f32(h + 6.02326)) + 8 * sin(1.7522342 * h),
                 wobble(f32(h + 1.86786)) + 8 * sin(h));
    target2 = store(0.3 * wobble(f32(h - 4.56456)),
                    0.3 * wobble(f32(h + 5.56456)),
                    0.3 * wobble(f32(h + 3.56456)));
    lamp3 = store(5 * cos(r), 3 * cos(2.1234546 * p + 2) + 4, 5 * sin(r));
    // d is subtracted before scaling: at d = 8 the height is k1 times -5.5 to -4.5.
    eye3 = store(k1 * (3 * sin(p) + 0.3 * wobble(a)),
                 k1 * (3 + 0.5 * sin(1.7522342 * p) - d),
                 k1 * (3 * cos(p) + 0.3 * wobble(b)));
    target3 = store(sin(p + 0.1) + 0.3 * wobble(c), 0.3 * wobble(e), cos(p + 0.1) + 0.3 * wobble(f));
    eye5 = store(k2 * (3 * sin(p) + 0.3 * wobble(a)),
                 k2 * (2 + 0.5 * sin(1.7522342 * p)),
                 k2 * (3 * cos(p) + 0.3 * wobble(b)));
    target5 = store(0.1 * wobble(c), 0.1 * wobble(e), 0.1 * wobble(f));
    lamp5 = store(5 * cos(r), 3 * cos(2.1234546 * p + 2) + 4, 5 * sin(r));
    eye4 = store(k3 * (4 * sin(p) + 0.3 * wobble(a)),
                 k3 * (2 + 0.5 * sin(1.7522342 * p) - d),
                 k3 * (4 * cos(p) + 0.3 * wobble(b)));

    // Before the spheres move: scene 4 looks at where its spheres were last frame.
    const double third = 1.0 / 3.0;
    target4 = store((static_cast<double>(spheres4[0].centre.x) + spheres4[1].centre.x + spheres4[2].centre.x) * third,
                    (static_cast<double>(spheres4[0].centre.y) + spheres4[1].centre.y + spheres4[2].centre.y) * third,
                    (static_cast<double>(spheres4[0].centre.z) + spheres4[1].centre.z + spheres4[2].centre.z) * third);

    lamp4 = store(5 * cos(r), 3 * cos(2.1234546 * p + 2) + 4, 5 * sin(r));
    spheres4[0].centre = store(-2 * cos(0.453412 * p + 1.567), -2 * sin(0.653812 * p + 1.231),
                               2 * sin(0.549772 * p + 0.761));
    spheres4[1].centre = store(-2 * sin(0.785412 * p + 1.345), 2 * cos(0.453808 * p + 0.765),
                               2 * sin(0.718252 * p + 1.761));
    spheres4[2].centre = store(2 * sin(0.45382 * p + 0.123), 2 * sin(0.673408 * p + 0.651),
                               -2 * cos(0.567648 * p + 0.982));
    for (int i = 0; i < 5; ++i)
        spheres3[i].centre = store(-3 * cos(t + spheres3_alpha[i]), 0, 3 * sin(t + spheres3_beta[i]));

    // With v equal to w these rows would be orthonormal. The angles differ by 0.002 p, or 0.024
    // rad at p = -12, so the frame is only nearly a rotation.
    spin_frame.r0 = store(cos(v) * cos(u), cos(v) * sin(u), sin(w));
    spin_frame.r1 = store(-sin(u), cos(u), 0);
    spin_frame.r2 = store(-sin(w) * cos(u), -sin(w) * sin(u), cos(v));
    spin_frame.r3 = store(0, 0, 0);
}
