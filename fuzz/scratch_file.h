// A file of this fuzzer process's own, rewritten for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvfuzz {

// A directory of this process's own under the temporary directory.
const std::string& ScratchDir();
// Writes `size` bytes to ScratchDir()/name and returns the full name.
std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size);

}  // namespace qvfuzz
