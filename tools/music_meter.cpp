/*
 * Measures 16-bit stereo audio in two stages. The constructor scales the samples to doubles, runs
 * each channel through its own pair of K-weighting filters and keeps running sums of the squared
 * output, so that a block's loudness needs just the difference of two sums. Peaks, rail counts,
 * correlation and spectra work on the unweighted samples instead. Range methods clamp their end to
 * the buffer but take their start as given, and decibel results use -200 where the logarithm of
 * zero would come.
 */
#include "music_meter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr double pi = 3.14159265358979323846;

// A biquad in direct form I.
struct biquad {
    // high_shelf and high_pass fill these five by position, so their order must stay; the history
    // below then starts at zero.
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value moves first; the other way round x2 would receive the new x.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two stages of the K-weighting, from their analogue prototypes so that
// any rate gets the curve the recommendation gives at 48 kHz.
biquad high_shelf(double rate) {
    const double f0 = 1681.974450955533, gain_db = 3.999843853973347, q = 0.7071752369554196;
    // The tangent prewarps f0, so the bilinear transform keeps the corner at the same frequency
    // whatever the rate.
    double k = std::tan(pi * f0 / rate);
    double vh = std::pow(10.0, gain_db / 20.0);
    double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    // The gain is 1 at DC and vh, about 1.585 or 4 dB, at half the sample rate.
    return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

biquad high_pass(double rate) {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    double k = std::tan(pi * f0 / rate);
    double a0 = 1.0 + k / q + k * k;
    // The numerator sums to 1 - 2 + 1 = 0, so a constant offset in the samples adds nothing once
    // the filter has settled.
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

double lufs_of(double mean_square) { return mean_square > 0.0 ? -0.691 + 10.0 * std::log10(mean_square) : -200.0; }

// In-place radix-2 transform, unscaled. The length must be a power of two, as the 8192 of
// power_spectrum is.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        // Adds one to j with the carry running from the top bit down, so j is i with its bits
        // reversed: for n = 8, i = 1, 2, 3 give j = 4, 2, 6.
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Swapping just when i < j exchanges each pair once; a second swap would undo it.
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w(std::cos(2.0 * pi / double(len)), -std::sin(2.0 * pi / double(len)));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

}  // namespace

double power_db(double ratio) { return ratio > 0.0 ? 10.0 * std::log10(ratio) : -200.0; }

music_meter::music_meter(const stereo_audio& audio) : rate_(audio.rate) {
    const size_t n = audio.frames();
    left_.resize(n);
    right_.resize(n);
    // Entry i holds the sum of the frames before i, hence n + 1 entries and no special case for a
    // range that starts at 0.
    energy_.assign(n + 1, 0.0);
    mono_energy_.assign(n + 1, 0.0);
    // One filter per channel and stage, since each carries the history of its own signal.
    biquad shelf[2] = {high_shelf(rate_), high_shelf(rate_)};
    biquad hp[2] = {high_pass(rate_), high_pass(rate_)};
    for (size_t i = 0; i < n; ++i) {
        left_[i] = audio.samples[2 * i] / 32768.0;
        right_[i] = audio.samples[2 * i + 1] / 32768.0;
        double l = hp[0].step(shelf[0].step(left_[i]));
        double r = hp[1].step(shelf[1].step(right_[i]));
        double m = 0.5 * (l + r);
        energy_[i + 1] = energy_[i] + l * l + r * r;
        // Doubled because the mono signal plays on both channels: with l = r this equals l * l + r
        // * r, and with r = -l it is 0.
        mono_energy_[i + 1] = mono_energy_[i] + 2.0 * m * m;
    }
}

double music_meter::block_lufs(size_t first, size_t last) const {
    last = std::min(last, frames());
    if (last <= first) return -200.0;
    return lufs_of((energy_[last] - energy_[first]) / double(last - first));
}

double music_meter::mono_block_lufs(size_t first, size_t last) const {
    last = std::min(last, frames());
    if (last <= first) return -200.0;
    return lufs_of((mono_energy_[last] - mono_energy_[first]) / double(last - first));
}

double music_meter::integrated_lufs(size_t first, size_t last) const {
    last = std::min(last, frames());
    // At 44100 Hz a block is 17640 frames and a hop 4410, so neighbouring blocks share three
    // quarters. A range shorter than one block yields none and ends at -200.
    const size_t block = size_t(rate_) * 4 / 10, hop = size_t(rate_) / 10;
    std::vector<double> blocks;  // mean squares
    for (size_t b = first; b + block <= last; b += hop)
        blocks.push_back((energy_[b + block] - energy_[b]) / double(block));
    auto gated_mean = [&](double gate_lufs) {
        double sum = 0.0;
        size_t count = 0;
        for (double e : blocks)
            if (lufs_of(e) > gate_lufs) {
                sum += e;
                ++count;
            }
        return count ? sum / double(count) : 0.0;
    };
    // Two passes: the mean of the blocks above -70 LUFS sets the second gate 10 LU below itself. A
    // mean at -14 LUFS, for example, leaves out blocks at -24 or lower.
    double ungated = gated_mean(-70.0);
    if (ungated <= 0.0) return -200.0;
    return lufs_of(gated_mean(lufs_of(ungated) - 10.0));
}

double music_meter::true_peak_db(size_t first, size_t last) const {
    last = std::min(last, frames());
    // Hann-windowed sinc, 16 taps each side of the point, one set of taps
    // per phase between two samples.
    constexpr int factor = 4, half = 16;
    // Row 0 stays unfilled and unread: phase 0 is the sample itself, which the loop below takes
    // directly.
    double taps[factor][2 * half];
    for (int p = 1; p < factor; ++p)
        for (int k = 0; k < 2 * half; ++k) {
            // Tap 15 lies on sample i and tap 16 on the next, so phase 2 gives them -0.5 and 0.5.
            // The quarter steps keep x off zero, where the sinc would divide by zero.
            double x = double(k - half + 1) - double(p) / factor;  // distance from the point
            double sinc = std::sin(pi * x) / (pi * x);
            double window = 0.5 + 0.5 * std::cos(pi * x / double(half));
            taps[p][k] = sinc * window;
        }
    double peak = 0.0;
    for (const std::vector<double>* ch : {&left_, &right_}) {
        const std::vector<double>& s = *ch;
        for (size_t i = first; i < last; ++i) {
            peak = std::max(peak, std::fabs(s[i]));
            // The taps need 15 samples before i and 16 after it. They may lie outside the measured
            // range but not outside the buffer, so near its ends just the plain samples count.
            if (i + half >= s.size() || i + 1 < size_t(half)) continue;
            for (int p = 1; p < factor; ++p) {
                double y = 0.0;
                const double* x = &s[i + 1 - half];
                for (int k = 0; k < 2 * half; ++k) y += taps[p][k] * x[k];
                peak = std::max(peak, std::fabs(y));
            }
        }
    }
    return peak > 0.0 ? 20.0 * std::log10(peak) : -200.0;
}

double music_meter::sample_peak_db(size_t first, size_t last) const {
    last = std::min(last, frames());
    double peak = 0.0;
    for (size_t i = first; i < last; ++i) peak = std::max({peak, std::fabs(left_[i]), std::fabs(right_[i])});
    return peak > 0.0 ? 20.0 * std::log10(peak) : -200.0;
}

size_t music_meter::railed_samples(size_t first, size_t last) const {
    last = std::min(last, frames());
    size_t count = 0;
    for (size_t i = first; i < last; ++i)
        for (double v : {left_[i], right_[i]}) count += v <= -1.0 || v >= 32767.0 / 32768.0;
    return count;
}

double music_meter::correlation(size_t first, size_t last) const {
    last = std::min(last, frames());
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = first; i < last; ++i) {
        lr += left_[i] * right_[i];
        ll += left_[i] * left_[i];
        rr += right_[i] * right_[i];
    }
    // A silent channel would make the divisor zero; it counts as fully correlated.
    return ll > 0.0 && rr > 0.0 ? lr / std::sqrt(ll * rr) : 1.0;
}

double music_meter::spectrum::band(double lo_hz, double hi_hz) const {
    double sum = 0.0;
    for (size_t k = 0; k < power.size(); ++k) {
        double f = double(k) * bin_hz;
        // The upper edge is excluded, so adjoining bands share no bin. At 44100 Hz bins are about
        // 5.38 Hz apart, and band(0, 60) takes bins 0 to 11.
        if (f >= lo_hz && f < hi_hz) sum += power[k];
    }
    return sum;
}

double music_meter::spectrum::total() const {
    double sum = 0.0;
    for (double p : power) sum += p;
    return sum;
}

music_meter::spectrum music_meter::power_spectrum(size_t first, size_t last) const {
    constexpr size_t n = 8192;
    last = std::min(last, frames());
    spectrum out;
    out.power.assign(n / 2 + 1, 0.0);
    out.bin_hz = double(rate_) / double(n);
    std::vector<double> window(n);
    for (size_t i = 0; i < n; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(n));
    std::vector<std::complex<double>> buf(n);
    // Hann windows half a length apart add up to a constant, so frames away from the ends weigh
    // the same. A range under 8192 frames leaves the spectrum at zero.
    for (size_t start = first; start + n <= last; start += n / 2)
        for (const std::vector<double>* ch : {&left_, &right_}) {
            for (size_t i = 0; i < n; ++i) buf[i] = (*ch)[start + i] * window[i];
            fft(buf);
            // Powers add up over the windows without averaging, so they grow with the range;
            // compare ratios of bands, not raw values of different ranges.
            for (size_t k = 0; k <= n / 2; ++k) out.power[k] += std::norm(buf[k]);
        }
    return out;
}
