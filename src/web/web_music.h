#pragma once
// The music for the page: the module decoded tick by tick by the native
// decoder, the whole show's worth at once (the page hands it to the audio
// context as one buffer), with every tick kept, so that the sample the
// listener hears maps to the module position as the native clock maps it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/module_decoder.h"
#include "platform/tick_log.h"

class web_music {
public:
    // The page, before decoding. False (with the reason in error()) if the
    // module cannot be loaded; the decoder then gives silent ticks at the
    // default tempo, as the native one does.
    bool load(const char* path, int32_t sample_rate);
    const std::string& error() const { return decoder_.error(); }

    // Decodes on until at least `frames` more sample frames are out or the
    // music has passed `last_row` (the show's end) or `max_frames` in all.
    // The new samples, one float array per channel, are left in left() and
    // right() (decoded() of them); false once nothing more is to come.
    bool decode(int32_t frames, float last_row, int64_t max_frames);
    const float* left() const { return left_.data(); }
    const float* right() const { return right_.data(); }
    int32_t decoded() const { return static_cast<int32_t>(left_.size()); }
    int64_t total_frames() const { return next_sample_; }

    // The module position at a sample of the stream, as the native clock
    // reads it off its tick log: low 16 bits the order, high 16 bits
    // row * scale + the fraction of the row.
    uint32_t position(int64_t sample, int32_t scale) const;

    // The 16-bit samples as decoded, interleaved, for the tests.
    const std::vector<int16_t>& samples16() const { return samples16_; }
    void keep_samples16(bool keep) { keep_samples16_ = keep; }

private:
    module_decoder decoder_;
    std::vector<tick_entry> ticks_;
    std::vector<float> left_, right_;
    std::vector<int16_t> samples16_;
    bool keep_samples16_ = false;
    int64_t next_sample_ = 0;
    bool done_ = false;
};
