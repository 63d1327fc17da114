// The version strings a plug-in file carries, read from the file itself (no
// loading, no Windows API): the string table of a .qvm's version resource,
// or the ".qv_version" section of a Linux .so.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvcli {

using VersionStrings = std::map<std::string, std::string>;

// "FileVersion" -> "1.0.0-1a2b3c4", ... Empty when the file has none, is no
// PE or ELF image, or cannot be read. Malformed images are read safely.
VersionStrings ReadVersionStrings(const std::string& path);

// The same from an image in memory.
VersionStrings VersionStringsOfImage(const std::vector<uint8_t>& image);

}  // namespace qvcli
