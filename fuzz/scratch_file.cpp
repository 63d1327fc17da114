/*
 * Gives the process a folder named by its process id, made on the first call and reused, where
 * writing a name again replaces the earlier file.
 */
#include "scratch_file.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace qvfuzz {

const std::string& ScratchDir() {
    static const std::string dir = [] {
        std::error_code ec;
        const auto path = std::filesystem::temp_directory_path(ec) / ("qvfuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path, ec);
        return path.string();
    }();
    return dir;
}

std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchDir() + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        // An empty input may come with a null pointer, so fwrite is skipped.
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

}  // namespace qvfuzz
