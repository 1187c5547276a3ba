#include "music_synth.h"

#include <cmath>
#include <cstddef>
#include <string>

// ---------------------------------------------------------------- maths

double turn_sin(double turns) {
    double u = turns - std::floor(turns);  // [0, 1)
    if (u > 0.5) u -= 1.0;                 // (-0.5, 0.5]
    if (u > 0.25) u = 0.5 - u;             // fold onto [-0.25, 0.25]
    else if (u < -0.25) u = -0.5 - u;
    double x = u * 6.283185307179586;
    double x2 = x * x;
    // Horner form of x - x^3/3! + ... - x^15/15!
    double p = -1.0 / 1307674368000.0;
    p = p * x2 + 1.0 / 6227020800.0;
    p = p * x2 - 1.0 / 39916800.0;
    p = p * x2 + 1.0 / 362880.0;
    p = p * x2 - 1.0 / 5040.0;
    p = p * x2 + 1.0 / 120.0;
    p = p * x2 - 1.0 / 6.0;
    p = p * x2 + 1.0;
    return p * x;
}

double det_exp(double x) {
    if (x < -700.0) return 0.0;
    const double ln2 = 0.6931471805599453;
    double k = std::floor(x / ln2 + 0.5);
    double r = x - k * ln2;  // |r| <= ln2 / 2
    double term = 1.0, sum = 1.0;
    for (int i = 1; i < 20; ++i) {
        term = term * r / double(i);
        sum += term;
    }
    return std::ldexp(sum, int(k));
}

uint32_t prng::next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

double prng::uniform() { return double(next()) / 2147483648.0 - 1.0; }

// ---------------------------------------------------------------- helpers

namespace {

using wave = std::vector<double>;

double seconds(size_t frame) { return double(frame) / synth_rate; }

// One sine partial of a looped tone: `cycles` whole cycles per loop, so the
// loop joins without a click. Its amplitude falls from amp_start to amp_loop
// over the attack (shaped by decay_s) and stays at amp_loop in the loop.
struct partial {
    int cycles;
    double amp_start;
    double amp_loop;
    double decay_s;
    double phase;  // turns
};

// Attack of attack_len frames (a multiple of loop_len) followed by one loop.
wave partial_wave(const std::vector<partial>& partials, int loop_len, int attack_len) {
    size_t total = size_t(attack_len + loop_len);
    wave w(total, 0.0);
    double attack_s = seconds(size_t(attack_len));
    for (const partial& p : partials) {
        double tail = attack_len > 0 ? det_exp(-attack_s / p.decay_s) : 0.0;
        for (size_t n = 0; n < total; ++n) {
            double amp = p.amp_loop;
            if (int(n) < attack_len) {
                double shape = (det_exp(-seconds(n) / p.decay_s) - tail) / (1.0 - tail);
                amp = p.amp_loop + (p.amp_start - p.amp_loop) * shape;
            }
            int64_t pos = (int64_t(p.cycles) * int64_t(n)) % loop_len;
            w[n] += amp * turn_sin(double(pos) / double(loop_len) + p.phase);
        }
    }
    return w;
}

// One-pole low-pass and high-pass, coefficient from the corner frequency.
double pole(double corner_hz) { return 1.0 - det_exp(-6.283185307179586 * corner_hz / synth_rate); }

wave lowpass(const wave& in, double corner_hz) {
    double a = pole(corner_hz), y = 0.0;
    wave out(in.size());
    for (size_t i = 0; i < in.size(); ++i) out[i] = y += a * (in[i] - y);
    return out;
}

wave highpass(const wave& in, double corner_hz) {
    double a = pole(corner_hz), y = 0.0;
    wave out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        y += a * (in[i] - y);
        out[i] = in[i] - y;
    }
    return out;
}

wave noise(size_t frames, uint32_t seed) {
    prng r{seed};
    wave w(frames);
    for (double& v : w) v = r.uniform();
    return w;
}

// Exponential decay with a short linear fade-in against clicks and an
// optional linear fade-out over the last fade_out_s seconds.
void shape_decay(wave& w, double decay_s, double fade_in_s, double fade_out_s) {
    size_t fade_in = size_t(fade_in_s * synth_rate);
    size_t fade_out = size_t(fade_out_s * synth_rate);
    for (size_t n = 0; n < w.size(); ++n) {
        double g = det_exp(-seconds(n) / decay_s);
        if (n < fade_in) g *= double(n) / double(fade_in);
        if (fade_out > 0 && n + fade_out >= w.size()) g *= double(w.size() - n) / double(fade_out);
        w[n] *= g;
    }
}

// Scaled so that the peak lands at `peak` of full scale, rounded to 16 bits.
std::vector<int16_t> to_pcm(const wave& w, double peak) {
    double m = 0.0;
    for (double v : w) m = std::fmax(m, std::fabs(v));
    double scale = m > 0.0 ? peak * 32767.0 / m : 0.0;
    std::vector<int16_t> pcm(w.size());
    for (size_t i = 0; i < w.size(); ++i) pcm[i] = int16_t(std::floor(w[i] * scale + 0.5));
    return pcm;
}

// Random starting phases keep inharmonic partials from stacking into
// spikes. Harmonic tones start every harmonic at phase 0 instead: the shape
// of a filtered saw, whose peak is low for its power (a crest of 3 to 5 dB
// against 7 or more for random phases), so the mix gets loud without peaking.
double phase_of(prng& r) { return double(r.next() >> 8) / 16777216.0; }

xm_instrument one_shot(const char* name, const wave& w, uint8_t volume) {
    xm_instrument ins;
    ins.name = name;
    ins.sample.name = name;
    ins.sample.data = to_pcm(w, 0.97);
    ins.sample.volume = volume;
    ins.sample.relative_note = synth_relative_note;
    return ins;
}

xm_instrument looped(const char* name, const wave& w, int loop_len, uint8_t volume) {
    xm_instrument ins = one_shot(name, w, volume);
    ins.sample.loop = xm_loop::forward;
    ins.sample.loop_start = uint32_t(w.size()) - uint32_t(loop_len);
    ins.sample.loop_length = uint32_t(loop_len);
    ins.sample.finetune = tonal_finetune;
    return ins;
}

xm_envelope envelope(std::vector<xm_envpoint> points, int sustain) {
    xm_envelope e;
    e.points = std::move(points);
    e.sustain = sustain;
    return e;
}

// Soft saturation for the kick: odd cubic, flat at |x| = 1.
double soft_clip(double x) {
    if (x > 1.0) return 1.0;
    if (x < -1.0) return -1.0;
    return 1.5 * x - 0.5 * x * x * x;
}

// Pitch-swept sine body shared by kick and tom.
wave swept_sine(double seconds_long, double f_end, double f_sweep, double sweep_s, double decay_s) {
    wave w(size_t(seconds_long * synth_rate));
    double phase = 0.0;
    for (size_t n = 0; n < w.size(); ++n) {
        double t = seconds(n);
        double f = f_end + f_sweep * det_exp(-t / sweep_s);
        w[n] = turn_sin(phase) * det_exp(-t / decay_s);
        phase += f / synth_rate;
        phase -= std::floor(phase);
    }
    return w;
}

wave crash_wave() {
    wave w = highpass(highpass(noise(size_t(2.0 * synth_rate), 0xC4A5Du), 3500.0), 2500.0);
    // A few fixed ringing partials give the cymbal its metal.
    const double ring_hz[] = {3210.0, 4470.0, 5830.0, 7090.0};
    for (size_t n = 0; n < w.size(); ++n)
        for (double f : ring_hz) w[n] += 0.08 * turn_sin(f * seconds(n));
    shape_decay(w, 0.6, 0.001, 0.5);
    return w;
}

}  // namespace

// ---------------------------------------------------------------- drums

xm_instrument synth_kick() {
    // A short body that lands at 55 Hz, so its weight sits in the punch of
    // the sweep rather than in a long sub tail, and a click on top.
    wave w = swept_sine(0.4, 55.0, 170.0, 0.03, 0.11);
    wave click = lowpass(noise(w.size(), 0x4B1Cu), 5000.0);
    for (size_t n = 0; n < w.size(); ++n) {
        double t = seconds(n);
        w[n] = soft_clip(2.0 * w[n] + 0.5 * click[n] * det_exp(-t / 0.004));
    }
    shape_decay(w, 10.0, 0.0005, 0.05);
    return one_shot("kick", w, 64);
}

xm_instrument synth_snare() {
    size_t len = size_t(0.32 * synth_rate);
    wave body(len);
    for (size_t n = 0; n < len; ++n) {
        double t = seconds(n);
        body[n] = (0.6 * turn_sin(185.0 * t) + 0.3 * turn_sin(331.0 * t)) * det_exp(-t / 0.045);
    }
    wave hiss = lowpass(highpass(noise(len, 0x5A4Eu), 1200.0), 9000.0);
    shape_decay(hiss, 0.13, 0.0005, 0.05);
    // Driven into the soft clip for a fuller crack at the same peak.
    for (size_t n = 0; n < len; ++n) body[n] = soft_clip(2.0 * (body[n] + 1.2 * hiss[n]));
    return one_shot("snare", body, 64);
}

xm_instrument synth_closed_hat() {
    wave w = highpass(highpass(noise(size_t(0.09 * synth_rate), 0x4A7Cu), 5000.0), 3500.0);
    shape_decay(w, 0.026, 0.0003, 0.01);
    return one_shot("closed hat", w, 64);
}

xm_instrument synth_open_hat() {
    wave w = highpass(highpass(noise(size_t(0.5 * synth_rate), 0x09E7u), 4500.0), 3500.0);
    shape_decay(w, 0.13, 0.0005, 0.15);
    return one_shot("open hat", w, 64);
}

xm_instrument synth_crash() { return one_shot("crash", crash_wave(), 64); }

xm_instrument synth_swell() {
    wave crash = crash_wave();
    wave w(swell_frames);
    for (size_t n = 0; n < w.size(); ++n) w[n] = crash[w.size() - 1 - n];
    return one_shot("swell", w, 64);
}

xm_instrument synth_tom() {
    wave w = swept_sine(0.4, 150.0, 90.0, 0.05, 0.12);
    wave skin = lowpass(noise(w.size(), 0x7030u), 3000.0);
    for (size_t n = 0; n < w.size(); ++n) w[n] += 0.25 * skin[n] * det_exp(-seconds(n) / 0.015);
    shape_decay(w, 10.0, 0.0005, 0.05);
    return one_shot("tom", w, 64);
}

// ---------------------------------------------------------------- tones

xm_instrument synth_bass() {
    // A saw whose top closes within the first tenth of a second, like a
    // filter, but keeps its octave and the harmonics above it, so that the
    // line reads on speakers that cannot play its fundamental.
    std::vector<partial> ps;
    for (int h = 1; h <= 40; ++h) {
        double saw = 1.0 / double(h);
        double dark = saw / (1.0 + double(h * h) / 30.0);
        ps.push_back({h, saw, dark, 0.06, 0.0});
    }
    wave w = partial_wave(ps, tonal_period, tonal_period * 32);
    xm_instrument ins = looped("bass", w, tonal_period, 64);
    ins.volume_envelope = envelope({{0, 64}, {6, 50}, {30, 34}, {90, 16}, {200, 0}}, -1);
    ins.fadeout = 3000;
    return ins;
}

xm_instrument synth_sub_bass() {
    // A sine with an octave and a soft saw layer above it: the fundamental
    // for big speakers, the harmonics for small ones.
    std::vector<partial> ps = {{1, 1.0, 1.0, 1.0, 0.0},  {2, 0.6, 0.6, 1.0, 0.0}, {3, 0.3, 0.3, 1.0, 0.0},
                               {4, 0.18, 0.18, 1.0, 0.0}, {5, 0.1, 0.1, 1.0, 0.0}, {6, 0.06, 0.06, 1.0, 0.0}};
    wave w = partial_wave(ps, tonal_period, 0);
    xm_instrument ins = looped("sub bass", w, tonal_period, 64);
    ins.volume_envelope = envelope({{0, 0}, {4, 64}, {30, 54}}, 2);
    ins.fadeout = 900;
    return ins;
}

xm_instrument synth_pad() {
    // Three saws 13.5 cents apart: 127, 128 and 129 cycles in a loop of 128
    // C-4 periods, so the chorus beats but the loop still closes exactly.
    // The outer two start a quarter cycle late, so that the moment each
    // lines up with the middle one comes at a different point of the loop
    // and the three never peak together.
    const int cycles_per_loop = 128;
    const int loop_len = tonal_period * cycles_per_loop;
    std::vector<double> amps;
    // The fundamental is thinned, so the pad fills the middle without
    // crowding it: its weight moves into the harmonics above.
    for (int h = 1; h <= 40; ++h) amps.push_back((h == 1 ? 0.6 : 1.0) / double(h) / (1.0 + double(h * h) / 160.0));
    std::vector<partial> ps;
    for (int voice = -1; voice <= 1; ++voice) {
        double weight = voice == 0 ? 1.0 : 0.8;
        for (int h = 1; h <= 40; ++h)
            ps.push_back({h * (cycles_per_loop + voice), weight * amps[size_t(h - 1)], weight * amps[size_t(h - 1)],
                          1.0, voice == 0 ? 0.0 : 0.25 * double(h)});
    }
    wave w = partial_wave(ps, loop_len, 0);
    xm_instrument ins = looped("pad", w, loop_len, 64);
    ins.volume_envelope = envelope({{0, 0}, {25, 64}, {60, 54}}, 2);
    ins.fadeout = 350;
    return ins;
}

xm_instrument synth_lead() {
    // Saw and square blended (odd harmonics stronger), a quieter voice 13.5
    // cents up for width, kept below 20 harmonics so A-5 stays under 18 kHz.
    const int cycles_per_loop = 128;
    const int loop_len = tonal_period * cycles_per_loop;
    std::vector<double> amps;
    for (int h = 1; h <= 19; ++h) amps.push_back((h % 2 ? 1.0 : 0.5) / double(h) / (1.0 + double(h * h) / 250.0));
    std::vector<partial> ps;
    for (int voice = 0; voice <= 1; ++voice) {
        double weight = voice == 0 ? 1.0 : 0.35;
        for (int h = 1; h <= 19; ++h) {
            double a = weight * amps[size_t(h - 1)];
            ps.push_back({h * (cycles_per_loop + voice), a, a, 1.0, 0.0});
        }
    }
    wave w = partial_wave(ps, loop_len, 0);
    xm_instrument ins = looped("lead", w, loop_len, 64);
    ins.volume_envelope = envelope({{0, 0}, {2, 64}, {16, 50}, {120, 40}}, 3);
    ins.fadeout = 900;
    ins.vibrato_type = 0;
    ins.vibrato_sweep = 50;
    ins.vibrato_depth = 3;
    ins.vibrato_rate = 22;
    return ins;
}

xm_instrument synth_lead_double() {
    // The lead 5 cents sharp, for a double panned against it: the two drift
    // in and out of phase, so the pair is wide but sums to the lead in mono.
    xm_instrument ins = synth_lead();
    ins.name = "lead double";
    ins.sample.name = "lead double";
    ins.sample.finetune = int8_t(tonal_finetune + 7);
    return ins;
}

xm_instrument synth_pluck() {
    std::vector<partial> ps;
    for (int h = 1; h <= 20; ++h) {
        double bright = (h % 2 ? 1.0 : 0.7) / double(h);
        double dark = bright / (1.0 + double(h * h) / 6.0);
        ps.push_back({h, bright, dark, 0.05, 0.0});
    }
    wave w = partial_wave(ps, tonal_period, tonal_period * 64);
    xm_instrument ins = looped("pluck", w, tonal_period, 64);
    ins.volume_envelope = envelope({{0, 64}, {4, 46}, {16, 24}, {40, 9}, {90, 0}}, -1);
    ins.fadeout = 2500;
    return ins;
}

xm_instrument synth_bell() {
    // Partials near 1, 2, 2.75, 4.06, 5.38 and 6.81 times the fundamental,
    // each a whole number of cycles per 16 periods. The high ones die in the
    // attack; the loop keeps a soft, slightly beating shimmer.
    const int fundamental_cycles = 16;
    const int loop_len = tonal_period * fundamental_cycles;
    struct bell_partial { int cycles; double amp, amp_loop, decay_s; };
    const bell_partial table[] = {
        {16, 1.00, 0.55, 0.60},
        {32, 0.45, 0.15, 0.40},
        {44, 0.40, 0.05, 0.25},
        {65, 0.28, 0.00, 0.15},
        {86, 0.18, 0.00, 0.10},
        {109, 0.10, 0.00, 0.07},
    };
    prng r{0xBE11u};
    std::vector<partial> ps;
    for (const bell_partial& b : table) ps.push_back({b.cycles, b.amp, b.amp_loop, b.decay_s, phase_of(r)});
    wave w = partial_wave(ps, loop_len, loop_len * 12);
    xm_instrument ins = looped("bell", w, loop_len, 64);
    ins.volume_envelope = envelope({{0, 64}, {10, 50}, {50, 28}, {120, 12}, {240, 0}}, -1);
    ins.fadeout = 800;
    return ins;
}

xm_instrument synth_noise() {
    // Filtered twice round: the second lap starts from the state the first
    // ended in, so the loop's seam is as smooth as any other point.
    const size_t loop_len = 16384;
    wave raw = noise(loop_len, 0x2153u);
    wave twice(raw);
    twice.insert(twice.end(), raw.begin(), raw.end());
    twice = lowpass(lowpass(twice, 2500.0), 5000.0);
    wave w(twice.begin() + long(loop_len), twice.end());
    xm_instrument ins = looped("noise", w, int(loop_len), 64);
    ins.sample.finetune = 0;
    return ins;
}
