#pragma once
// FastTracker 2 extended module (XM, version 0x0104) records and their writer.
// The composition fills an xm_module; xm_write turns it into the file's bytes.
// One sample per instrument is all the show needs, so every key maps to it.
#include <cstdint>
#include <string>
#include <vector>

// Note numbers as the format stores them: 1 = C-0 ... 96 = B-7, 97 = key off.
constexpr uint8_t xm_key_off = 97;

// Volume column codes: 0x10 + v sets volume v (0..64); the others are slides.
constexpr uint8_t xm_set_volume(int v) { return uint8_t(0x10 + (v < 0 ? 0 : v > 64 ? 64 : v)); }

// One pattern cell. Zero fields are empty and are left out of the packed data.
struct xm_cell {
    uint8_t note = 0;        // 0 none, 1..96 note, 97 key off
    uint8_t instrument = 0;  // 0 none, 1.. instrument number
    uint8_t volume = 0;      // volume column byte, 0 empty
    uint8_t effect = 0;      // effect type 0x0..0x23 (0 with param 0 = none)
    uint8_t param = 0;
};

// A pattern of `rows` rows; cells[row * channels + channel].
struct xm_pattern {
    int rows = 64;
    std::vector<xm_cell> cells;
};

// Envelope point: x in ticks from the note start, y 0..64.
struct xm_envpoint {
    uint16_t x = 0;
    uint16_t y = 0;
};

// A volume or panning envelope of up to 12 points. sustain and the loop are
// point indices, -1 when unused. An envelope with no points is off.
struct xm_envelope {
    std::vector<xm_envpoint> points;
    int sustain = -1;
    int loop_start = -1;
    int loop_end = -1;
};

enum class xm_loop : uint8_t { none = 0, forward = 1, pingpong = 2 };

// A 16-bit sample; loop start and length in sample frames.
struct xm_sample {
    std::string name;
    std::vector<int16_t> data;
    uint32_t loop_start = 0;
    uint32_t loop_length = 0;
    xm_loop loop = xm_loop::none;
    uint8_t volume = 64;    // 0..64
    int8_t finetune = 0;    // 1/128 semitone
    uint8_t panning = 128;  // 0 left .. 255 right
    int8_t relative_note = 0;
};

// An instrument holding exactly one sample.
struct xm_instrument {
    std::string name;
    xm_sample sample;
    xm_envelope volume_envelope;
    xm_envelope panning_envelope;
    uint8_t vibrato_type = 0;  // 0 sine, 1 square, 2 ramp down, 3 ramp up
    uint8_t vibrato_sweep = 0;
    uint8_t vibrato_depth = 0;
    uint8_t vibrato_rate = 0;
    uint16_t fadeout = 0;      // volume fade per tick after key off
};

struct xm_module {
    std::string name;
    std::string tracker = "raydemo make_data";
    int channels = 8;
    int speed = 6;    // ticks per row
    int bpm = 125;
    int restart = 0;  // order position the player loops back to
    bool linear_frequencies = true;
    std::vector<uint8_t> orders;  // pattern index per order position
    std::vector<xm_pattern> patterns;
    std::vector<xm_instrument> instruments;
};

// The complete file: header, packed patterns, instruments with delta-coded
// sample data. Called by make_module once the composition is built; assumes
// every pattern holds rows * channels cells and every order names a pattern.
std::vector<uint8_t> xm_write(const xm_module& module);
