// Which instruction-set path the loops built for several sets may take.
//
// A build takes the widest path the processor has, unless the compile
// definition QV_ISA_LIMIT (QV_ISA_SSE2, QV_ISA_AVX2 or QV_ISA_AVX512) caps
// it: the pinned builds that tests and benchmarks run once per path.
#pragma once

#define QV_ISA_SSE2 0
#define QV_ISA_AVX2 1
#define QV_ISA_AVX512 2

namespace qv {

#ifdef QV_ISA_LIMIT
inline constexpr int kIsaLimit = QV_ISA_LIMIT;
#else
inline constexpr int kIsaLimit = QV_ISA_AVX512;
#endif
static_assert(kIsaLimit >= QV_ISA_SSE2 && kIsaLimit <= QV_ISA_AVX512,
              "QV_ISA_LIMIT must be QV_ISA_SSE2, QV_ISA_AVX2 or QV_ISA_AVX512");

// Whether to take the AVX2 loops: the build allows them and the processor runs them.
inline bool UseAvx2() {
    if (kIsaLimit < QV_ISA_AVX2) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Whether to take the AVX-512 (foundation) loops.
inline bool UseAvx512() {
    if (kIsaLimit < QV_ISA_AVX512) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

}  // namespace qv
