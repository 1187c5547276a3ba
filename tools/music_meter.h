#pragma once
// Measurements of rendered stereo audio, the ones the music is mixed to:
// loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks, the -70 LUFS and
// -10 LU gates), true peak by 4x oversampling, left/right correlation, the
// loss of the mono sum, and the share of power in frequency bands. Called by
// the music tests and by music_report on one whole-show render; plain
// computation on a buffer, no files or players.
#include <cstddef>
#include <cstdint>
#include <vector>

// Interleaved 16-bit stereo at `rate` frames a second.
struct stereo_audio {
    std::vector<int16_t> samples;  // left, right, left, right, ...
    int rate = 44100;
    size_t frames() const { return samples.size() / 2; }
};

// Per-frame figures worked out once for the whole render, so that any range
// of it can be measured without filtering again.
class music_meter {
public:
    explicit music_meter(const stereo_audio& audio);

    // Integrated loudness in LUFS of frames [first, last): gated blocks of
    // 400 ms every 100 ms from `first`. -200 when nothing passes the gates.
    double integrated_lufs(size_t first, size_t last) const;
    // Loudness in LUFS of the whole range as one block, ungated.
    double block_lufs(size_t first, size_t last) const;
    // The same for the mono sum (L + R) / 2 played on both channels.
    double mono_block_lufs(size_t first, size_t last) const;
    // Highest absolute value of the signal oversampled 4x, in dBTP.
    double true_peak_db(size_t first, size_t last) const;
    // Highest absolute sample in dBFS, and the samples at either rail
    // (-32768 or 32767), the sign that a mixer clipped.
    double sample_peak_db(size_t first, size_t last) const;
    size_t railed_samples(size_t first, size_t last) const;
    // Pearson correlation of left and right, 1 for mono.
    double correlation(size_t first, size_t last) const;

    // Power of both channels between lo_hz and hi_hz, from 8192-point Hann
    // windowed spectra stepped by half a window over the range.
    struct spectrum {
        std::vector<double> power;  // per bin, both channels summed
        double bin_hz = 0.0;
        double band(double lo_hz, double hi_hz) const;
        double total() const;
    };
    spectrum power_spectrum(size_t first, size_t last) const;

    size_t frames() const { return left_.size(); }
    int rate() const { return rate_; }

private:
    int rate_;
    std::vector<double> left_, right_;          // full scale 1.0
    std::vector<double> energy_, mono_energy_;  // K-weighted, prefix sums
};

// Range helpers in decibels.
double power_db(double ratio);
