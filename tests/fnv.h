#pragma once
// FNV-1a: the digest the tests pin pictures and generated files with.
#include <cstddef>
#include <cstdint>

constexpr uint64_t fnv_offset_basis = 1469598103934665603ull;

// FNV-1a over n values, each xored in whole (a byte, a pixel, a digest).
template <class T>
uint64_t fnv1a(const T* values, size_t n, uint64_t h = fnv_offset_basis) {
    for (size_t i = 0; i < n; ++i) h = (h ^ values[i]) * 1099511628211ull;
    return h;
}
