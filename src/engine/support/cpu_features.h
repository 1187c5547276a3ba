#pragma once
// What the processor offers beyond the x86-64 baseline. The kernels with an
// AVX2 form ask before each run (one load and a bit test; the answer never
// changes) and fall back to their SSE2 form, which gives the same bits.
inline bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }
