#pragma once
// Damaged and strange inputs for the readers of outside input: the music
// module cut short in each of its parts, with impossible header fields, in
// another tracker format, or jumping back for ever. The bad-input test runs the
// program on them; the fuzz targets start from them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "xm_fixture.h"

namespace bad_inputs {

using bytes = std::vector<uint8_t>;

struct named_input {
    std::string name;
    bytes data;
};

inline uint32_t read_u32(const bytes& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint32_t read_u16(const bytes& b, size_t at) { return at + 2 > b.size() ? 0 : b[at] | b[at + 1] << 8; }
inline void write_u16(bytes& b, size_t at, uint32_t v) {
    b.at(at) = v & 0xFF;
    b.at(at + 1) = (v >> 8) & 0xFF;
}
inline void write_u32(bytes& b, size_t at, uint32_t v) {
    write_u16(b, at, v & 0xFFFF);
    write_u16(b, at + 2, v >> 16);
}

// Where the parts of a FastTracker 2 module begin.
struct xm_layout {
    size_t first_pattern = 0;       // its 9-byte header
    uint32_t first_pattern_size = 0;  // packed bytes after that header
    size_t first_sample_data = 0;   // the first instrument's first sample
    uint32_t first_sample_length = 0;
};

inline xm_layout layout_of(const bytes& xm) {
    xm_layout l;
    l.first_pattern = 60 + read_u32(xm, 60);
    l.first_pattern_size = read_u16(xm, l.first_pattern + 7);
    size_t at = l.first_pattern;
    for (uint32_t p = 0, n = read_u16(xm, 70); p < n && at < xm.size(); ++p)
        at += read_u32(xm, at) + read_u16(xm, at + 7);
    // The first instrument with a sample: its header, the sample headers, then the data.
    for (uint32_t i = 0, n = read_u16(xm, 72); i < n && at < xm.size(); ++i) {
        size_t header = read_u32(xm, at);
        uint32_t samples = read_u16(xm, at + 27);
        if (samples == 0) {
            at += header;
            continue;
        }
        uint32_t sample_header = read_u32(xm, at + 29);
        l.first_sample_length = read_u32(xm, at + header);
        l.first_sample_data = at + header + samples * sample_header;
        break;
    }
    return l;
}

inline bytes cut(const bytes& b, size_t n) { return bytes(b.begin(), b.begin() + (n < b.size() ? n : b.size())); }

inline bytes with_u16(bytes b, size_t at, uint32_t v) {
    write_u16(b, at, v);
    return b;
}

// The packed data of a 64-row, two-channel pattern, empty but for that effect
// (no effect when `row` is outside it).
inline bytes packed_pattern_with_effect(int row, uint8_t effect, uint8_t param) {
    bytes packed;
    for (int r = 0; r < 64; ++r) {
        if (r == row) {
            packed.insert(packed.end(), {0x80 | 0x08 | 0x10, effect, param});
        } else {
            packed.push_back(0x80);
        }
        packed.push_back(0x80);  // channel 2: nothing
    }
    return packed;
}

// The silent fixture module (two channels, one empty pattern) with one effect
// in channel 1 at `row` of its pattern, which every order plays.
inline bytes silent_xm_with_effect(int orders, int row, uint8_t effect, uint8_t param) {
    bytes b = silent_xm(orders, 6, 125);
    bytes packed = packed_pattern_with_effect(row, effect, param);
    write_u16(b, b.size() - 2, static_cast<uint32_t>(packed.size()));
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

// The silent fixture module with three patterns in orders 0, 1, 2: order 0
// jumps ahead to order 2 at once (B02), order 2 back to order 1 at its row 16
// (B01), which libxmp plays as a jump back, not as the module's end.
inline bytes xm_jumping_to_an_earlier_order() {
    bytes b = silent_xm(3, 6, 125);
    b.erase(b.end() - 9, b.end());  // the one pattern's header
    write_u16(b, 70, 3);
    for (int order = 0; order < 3; ++order) b.at(80 + order) = static_cast<uint8_t>(order);
    auto pattern = [&](int row, uint8_t effect, uint8_t param) {
        bytes packed = packed_pattern_with_effect(row, effect, param);
        b.insert(b.end(), {9, 0, 0, 0, 0, 64, 0});
        b.push_back(static_cast<uint8_t>(packed.size() & 0xFF));
        b.push_back(static_cast<uint8_t>(packed.size() >> 8));
        b.insert(b.end(), packed.begin(), packed.end());
    };
    pattern(0, 0x0B, 0x02);
    pattern(-1, 0, 0);
    pattern(16, 0x0B, 0x01);
    return b;
}

// A ProTracker module ("M.K."): 31 empty samples, one order, one pattern with
// a single note, so that it loads and plays.
inline bytes protracker_module() {
    bytes b(20 + 31 * 30, 0);
    std::memcpy(b.data(), "raydemo mod", 11);
    for (int s = 0; s < 31; ++s) b[20 + s * 30 + 25] = 64;  // volume
    b.push_back(1);    // song length
    b.push_back(127);  // restart
    b.resize(b.size() + 128, 0);  // orders: pattern 0
    for (char c : std::string("M.K.")) b.push_back(static_cast<uint8_t>(c));
    bytes pattern(64 * 4 * 4, 0);
    pattern[0] = 0x01;  // period 428 (C-3) in channel 1, no sample
    pattern[1] = 0xAC;
    b.insert(b.end(), pattern.begin(), pattern.end());
    return b;
}

// The classes of damaged module, from a good FastTracker 2 module.
inline std::vector<named_input> damaged_modules(const bytes& good) {
    const xm_layout l = layout_of(good);
    std::vector<named_input> out = {
        {"empty", {}},
        {"truncated in the fixed header", cut(good, 40)},
        {"truncated in the order table", cut(good, 100)},
        {"truncated in a pattern", cut(good, l.first_pattern + 9 + l.first_pattern_size / 2)},
        {"truncated in sample data", cut(good, l.first_sample_data + l.first_sample_length / 2)},
        {"header size past the end", good},
        {"no channels", with_u16(good, 68, 0)},
        {"65535 channels", with_u16(good, 68, 0xFFFF)},
        {"65535 patterns", with_u16(good, 70, 0xFFFF)},
        {"65535 instruments", with_u16(good, 72, 0xFFFF)},
        {"song length 0", with_u16(good, 64, 0)},
        {"song length 65535", with_u16(good, 64, 0xFFFF)},
        {"restart past the song", with_u16(good, 66, 0xFFFF)},
        {"speed 0 and BPM 0", with_u16(with_u16(good, 76, 0), 78, 0)},
        {"speed and BPM 65535", with_u16(with_u16(good, 76, 0xFFFF), 78, 0xFFFF)},
        {"an order naming a pattern that does not exist", good},
        {"a pattern of 0 rows", with_u16(good, l.first_pattern + 5, 0)},
        {"a pattern of 65535 rows", with_u16(good, l.first_pattern + 5, 0xFFFF)},
        {"a sample longer than the file", good},
    };
    for (named_input& m : out) {
        if (m.name == "header size past the end") write_u32(m.data, 60, 0xFFFFFFF0u);
        if (m.name == "an order naming a pattern that does not exist") m.data.at(80) = 0xFE;
        if (m.name == "a sample longer than the file") {
            size_t header_at = l.first_sample_data - 40;  // the last sample header of that instrument
            write_u32(m.data, header_at, 0x7FFFFFF0u);
        }
    }
    return out;
}

// 16 orders at speed 31, 32 BPM with a pattern delay of 15 rows (EEF) on
// every row: about 11 hours of music, more than a WAV file holds.
inline bytes xm_longer_than_a_wav() {
    bytes b = silent_xm(16, 31, 32);
    bytes packed;
    for (int r = 0; r < 64; ++r) packed.insert(packed.end(), {0x80 | 0x08 | 0x10, 0x0E, 0xEF, 0x80});
    write_u16(b, b.size() - 2, static_cast<uint32_t>(packed.size()));
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

// An Asylum Music Format module (effects stored as they are) with the
// ST 2.6 tempo effect 0xA2 at 0x01 in its first row: libxmp then alternates
// speeds 0 and 1 and divides by the 0 (SIGFPE in its player).
inline bytes asylum_module_at_speed_0() {
    bytes b(294, 0);
    std::memcpy(b.data(), "ASYLUM Music Format V1.0", 24);
    b[32] = 6;    // speed
    b[33] = 125;  // BPM
    b[34] = 0;    // instruments
    b[35] = 1;    // patterns
    b[36] = 1;    // orders, the first playing pattern 0
    const size_t pattern = b.size() + 64 * 37;  // past the (empty) instrument table
    b.resize(pattern + 64 * 8 * 4, 0);          // one pattern, 64 rows of 8 channels
    b[pattern + 2] = 0xA2;  // row 0, channel 1: effect, parameter
    b[pattern + 3] = 0x01;
    return b;
}

// Modules that play, but not as a show expects: other formats and jumps back.
inline std::vector<named_input> strange_modules() {
    return {
        {"a ProTracker module", protracker_module()},
        {"text, not a module", bytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e', '\n'}},
        {"jumps back to order 0 for ever (B00)", silent_xm_with_effect(2, 32, 0x0B, 0x00)},
        {"loops its pattern back 15 times (E6F)", silent_xm_with_effect(1, 63, 0x0E, 0x6F)},
        {"breaks off after row 1 (D00)", silent_xm_with_effect(1, 1, 0x0D, 0x00)},
        {"jumps back to an earlier order (B02, then B01)", xm_jumping_to_an_earlier_order()},
        {"an Asylum module at speed 0 (libxmp divides by it)", asylum_module_at_speed_0()},
    };
}

}  // namespace bad_inputs
