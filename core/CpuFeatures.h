#pragma once
// What the processor offers beyond the build's baseline, asked once at run time, so that the
// hot loops over whole files can use wider vectors where they exist.

namespace qir {

// True on an x86-64 processor with AVX2.
inline bool HasAvx2() {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

} // namespace qir
