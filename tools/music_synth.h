#pragma once
// The show's instruments, synthesised from constants. Everything here is
// plain IEEE double arithmetic (+ - * / and exact library operations such as
// floor), with our own sine and exponential, so the same bytes come out on
// every machine and libm version.
#include <cstdint>
#include <vector>

#include "music_xm_writer.h"

// Every sample is made at this rate and plays at it on note C-4: the
// format's 8363 Hz base raised by a relative note of +24.
constexpr double synth_rate = 33452.0;
constexpr int8_t synth_relative_note = 24;
// A C-4 cycle of a tonal sample lasts exactly this many frames (261.34 Hz);
// a finetune of +2/128 semitone brings it to concert pitch (261.63 Hz).
constexpr int tonal_period = 128;
constexpr int8_t tonal_finetune = 2;
// Ticks per second at 125 BPM, the unit of envelope x coordinates.
constexpr int ticks_per_second = 50;

// sin(2*pi*turns) by range reduction and a degree-15 Taylor polynomial;
// absolute error below 1e-11. Used by every oscillator.
double turn_sin(double turns);

// e^x by reduction to a power of two and a Taylor series, for the decays.
double det_exp(double x);

// xorshift32 noise source with a fixed seed per instrument.
struct prng {
    uint32_t state;
    uint32_t next();
    double uniform();  // in [-1, 1)
};

// The instrument set, in the order the score numbers them (1-based there).
// Called once each by make_module; each returns a complete instrument with
// its sample, loop, envelope and auto-vibrato.
xm_instrument synth_kick();
xm_instrument synth_snare();
xm_instrument synth_closed_hat();
xm_instrument synth_open_hat();
xm_instrument synth_crash();
xm_instrument synth_swell();     // reversed crash, 64000 frames: 16 rows at C-4
xm_instrument synth_tom();
xm_instrument synth_bass();      // plucked saw bass, decays by itself
xm_instrument synth_sub_bass();  // sustained near-sine bass
xm_instrument synth_pad();       // three detuned saws, slow attack, long release
xm_instrument synth_lead();      // saw/square blend with chorus and vibrato
xm_instrument synth_pluck();     // bright, short arpeggio voice
xm_instrument synth_bell();      // inharmonic partials, long decay
xm_instrument synth_noise();     // looped noise for risers under a pitch slide
xm_instrument synth_lead_double();  // the lead a few cents sharp

// Frames of the swell sample; the score starts it this many rows before the
// downbeat it leads into.
constexpr int swell_frames = 64000;
