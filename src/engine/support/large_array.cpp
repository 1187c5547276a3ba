#include "engine/support/large_array.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>

namespace {

constexpr size_t huge_page = size_t(2) << 20;

// Below this ordinary pages: a frame of the design size touches a few
// megabytes of its 9 MB pool, scattered over it, and several frames in
// flight each have their own; huge pages would mostly hold nothing, and the
// kernel would clear them all. The grids of 1920 x 1080 (16 MB each) and
// everything larger get them.
constexpr size_t huge_from = 8 * huge_page;

}  // namespace

void* large_alloc(size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes < huge_from) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // Map a huge page more than asked and keep the aligned middle, so that
    // the whole array can lie on huge pages.
    const size_t length = (bytes + huge_page - 1) / huge_page * huge_page;
    void* p = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + huge_page - 1) & ~(uintptr_t(huge_page) - 1);
    if (aligned > start) munmap(p, aligned - start);
    const uintptr_t end = start + length + huge_page;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // a hint: ordinary pages if refused
#endif
    return reinterpret_cast<void*>(aligned);
}

void large_free(void* p, size_t bytes) {
    if (!p) return;
    if (bytes == 0) bytes = 1;
    const size_t length = bytes < huge_from ? bytes : (bytes + huge_page - 1) / huge_page * huge_page;
    munmap(p, length);
}

#else

void* large_alloc(size_t bytes) { return std::calloc(bytes ? bytes : 1, 1); }
void large_free(void* p, size_t) { std::free(p); }

#endif
