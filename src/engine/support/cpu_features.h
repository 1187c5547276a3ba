#pragma once
// What the processor offers beyond the x86-64 baseline. The kernels with an
// AVX2 form ask before each run (one load and a bit test; the answer never
// changes) and fall back to their SSE2 form, which gives the same bits.
#if defined(__x86_64__)
inline bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }
#else
inline bool cpu_has_avx2() { return false; }  // the AVX2 forms are x86-64's
#endif
