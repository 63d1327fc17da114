/*
 * Maps a Path to its name, compiler flag and kernel table, and asks the processor which paths it
 * can run. KernelsFor checks nothing itself, so a path must first pass CpuRuns or come from
 * WidestPath.
 */
#include "reference_kernels.h"

#include "isa.h"

namespace refkernels {

// One table per path, each from its own build of reference_kernels_path.cpp.
namespace sse2 {
// Without extern, a namespace-scope const would be local to this file.
extern const Kernels kKernels;
}
namespace avx2 {
extern const Kernels kKernels;
}
namespace avx512 {
extern const Kernels kKernels;
}

const char* PathName(Path path) {
    switch (path) {
    case Path::kAvx2: return "avx2";
    case Path::kAvx512: return "avx512";
    case Path::kSse2: break;
    }
    return "sse2";
}

const char* PathFlag(Path path) {
    switch (path) {
    case Path::kAvx2: return "-mavx2";
    case Path::kAvx512: return "-mavx512f";
    case Path::kSse2: break;
    }
    return "-msse2";
}

bool CpuRuns(Path path, const char** why) {
    const char* reason = nullptr;
    if (path == Path::kAvx2 && !qv::UseAvx2()) reason = "this processor has no AVX2";
    if (path == Path::kAvx512 && !qv::UseAvx512()) reason = "this processor has no AVX-512";
    // Written on success too, as null, so no earlier reason lingers.
    if (why != nullptr) *why = reason;
    return reason == nullptr;
}

Path WidestPath() {
    if (CpuRuns(Path::kAvx512)) return Path::kAvx512;
    // SSE2 needs no test: CpuRuns never refuses it.
    return CpuRuns(Path::kAvx2) ? Path::kAvx2 : Path::kSse2;
}

const Kernels& KernelsFor(Path path) {
    switch (path) {
    case Path::kAvx2: return avx2::kKernels;
    case Path::kAvx512: return avx512::kKernels;
    case Path::kSse2: break;
    }
    return sse2::kKernels;
}

}  // namespace refkernels
