#pragma once
// A tiny silent FastTracker 2 module written on the spot: `orders` orders of
// empty 64-row patterns with two channels and no instruments.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::vector<uint8_t> silent_xm(int orders, int speed, int bpm) {
    std::vector<uint8_t> b;
    auto text = [&](const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    };
    auto u16 = [&](uint32_t v) {
        b.push_back(v & 0xFF);
        b.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    text("Extended Module: ", 17);
    text("clock fixture", 20);
    b.push_back(0x1A);
    text("raydemo tests", 20);
    u16(0x0104);
    u32(276);
    u16(static_cast<uint32_t>(orders));  // song length
    u16(0);                              // restart position
    u16(2);                              // channels
    u16(1);                              // patterns
    u16(0);                              // instruments
    u16(1);                              // linear frequency table
    u16(static_cast<uint32_t>(speed));
    u16(static_cast<uint32_t>(bpm));
    for (int i = 0; i < 256; ++i) b.push_back(0);  // every order plays pattern 0
    u32(9);                                         // pattern header length
    b.push_back(0);                                 // packing type
    u16(64);                                        // rows
    u16(0);                                         // packed size 0: an empty pattern
    return b;
}

inline bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
