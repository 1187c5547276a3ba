#pragma once
// What the processor offers beyond the baseline. The kernels with an AVX2 form
// ask before each run (one load and a bit test; the answer never changes) and
// fall back to their SSE2 form, which gives the same bits. Elsewhere than on
// x86-64 the answer is no.
inline bool cpu_has_avx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
