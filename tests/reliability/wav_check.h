// Reading back what the recorder wrote, independently of the WaveFile class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reliability {

struct Recorded {
    bool exists = false;
    std::vector<uint8_t> bytes;    // the whole file
    uint32_t riff_size = 0;        // offset 4
    uint32_t data_size = 0;        // the data chunk's size field (offset 136)
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    bool header_ids = false;       // "RIFF", "WAVE", "fmt ", "data" where the 140-byte header puts them

    uint32_t frames() const { return block_align != 0 ? data_size / block_align : 0; }
    // Sample `channel` of data frame `frame`, sign-extended.
    int32_t Sample(uint32_t frame, int channel) const;
};

Recorded ReadRecording(const std::string& path);

// Runs a shell command; true when it exits with 0. `out` receives its output.
bool RunTool(const std::string& command, std::string* out = nullptr);

}  // namespace reliability
