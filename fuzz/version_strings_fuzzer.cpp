// Any bytes as a plug-in file whose version strings qvhost info reads: a PE
// image with a version resource or an ELF image with a .qv_version section.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "version_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    for (const auto& [key, value] : qvcli::VersionStringsOfImage(image)) {
        // Every string is read from the image, so none is longer than it.
        if (key.size() + value.size() > size) __builtin_trap();
    }
    return 0;
}
