#pragma once
// A frame sink that keeps a digest of every picture the frame loop hands on.
#include <cstdint>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "fnv.h"

inline uint64_t picture_digest(const picture& p) { return fnv1a(p.pixels, static_cast<size_t>(p.pixel_count())); }

struct digest_sink final : frame_sink {
    std::vector<uint64_t> frames;  // per picture, in the order handed on
    std::vector<float> rows;       // their row times
    uint64_t all = fnv_offset_basis;  // of the frames' digests in order
    std::string none;
    bool frame(int64_t, float row_time, const picture& p) override {
        const uint64_t h = picture_digest(p);
        frames.push_back(h);
        rows.push_back(row_time);
        all = fnv1a(&h, 1, all);
        return true;
    }
    const std::string& error() const override { return none; }
};
