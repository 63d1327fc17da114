/*
 * Caps a platform write at what an installed fault object permits; with none installed, the full
 * count passes.
 */
#include "file_io_faults.h"

namespace fileio {
namespace {
WriteFaults* g_faults = nullptr;
}

void SetWriteFaultsForTesting(WriteFaults* faults) { g_faults = faults; }

std::uint32_t PermittedBytes(Handle file, std::uint32_t n) {
    if (g_faults == nullptr) return n;
    const std::uint32_t permitted = g_faults->Permit(Tell(file), n);
    return permitted < n ? permitted : n;
}

}  // namespace fileio
