// Shared by both platform files: applies the test seam of file_io.h.
#pragma once
#include "file_io.h"

namespace fileio {

// Bytes of a write of n at the current position that may go to the file.
std::uint32_t PermittedBytes(Handle file, std::uint32_t n);

}  // namespace fileio
