#pragma once
// Arrays of many megabytes that live for many frames (the sampler's pool and
// grids, the frame buffer): taken straight from the kernel, zero until
// written, touched only where used, and on 2 MiB pages where the kernel gives
// them, which spares the processor most of its page-table walks on arrays
// that a frame visits all over. Made on a change of frame size only.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

// `bytes` of zeroed memory, aligned to 64 bytes at least; null if the
// memory cannot be had. large_free takes it back with the same size.
void* large_alloc(size_t bytes);
void large_free(void* p, size_t bytes);

template <class T>
struct large_array_deleter {
    size_t bytes = 0;
    void operator()(T* p) const { large_free(p, bytes); }
};

template <class T>
using large_array = std::unique_ptr<T[], large_array_deleter<T>>;

// n elements of a trivial type, all bytes zero; empty if the memory cannot
// be had.
template <class T>
large_array<T> make_large_array(size_t n) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    if (n > static_cast<size_t>(-1) / sizeof(T)) return large_array<T>(nullptr, {0});
    const size_t bytes = n * sizeof(T);
    return large_array<T>(static_cast<T*>(large_alloc(bytes)), {bytes});
}
