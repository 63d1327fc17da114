/*
 * Decodes a recording from fixed offsets behind a 140-byte header and runs command-line tools for
 * the tests. ReadRecording has to fill a Recorded first, because Sample locates its bytes through
 * the parsed block_align and bits. Fields are passed on as the file states them, so comparing them
 * with the expected format is up to the caller.
 */
#include "wav_check.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace reliability {

namespace {

// Little-endian read without a bounds check: the caller makes sure that at + bytes lies inside b.
uint32_t Get(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

bool IdAt(const std::vector<uint8_t>& b, size_t at, const char* id) {
    return b.size() >= at + 4 && std::memcmp(b.data() + at, id, 4) == 0;
}

}  // namespace

int32_t Recorded::Sample(uint32_t frame, int channel) const {
    const size_t width = bits / 8u;
    const size_t at = 140 + static_cast<size_t>(frame) * block_align + static_cast<size_t>(channel) * width;
    // INT32_MIN lies outside the 16-bit and 24-bit ranges, so a read past the file cannot pass for
    // a sample.
    if (at + width > bytes.size()) return INT32_MIN;
    const uint32_t raw = Get(bytes, at, static_cast<int>(width));
    const uint32_t sign = 1u << (bits - 1);
    // Sign extension by wrap-around: 16-bit 0xFFFF becomes 0x7FFF after the flip, and subtracting
    // 0x8000 gives -1.
    return static_cast<int32_t>((raw ^ sign) - sign);
}

Recorded ReadRecording(const std::string& path) {
    Recorded r;
    std::ifstream in(path, std::ios::binary);
    if (!in) return r;
    r.exists = true;
    r.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::vector<uint8_t>& b = r.bytes;
    // A shorter file keeps exists and its bytes, but the header fields stay zero and frames()
    // gives 0.
    if (b.size() < 140) return r;
    r.riff_size = Get(b, 4, 4);
    r.format_tag = static_cast<uint16_t>(Get(b, 20, 2));
    r.channels = static_cast<uint16_t>(Get(b, 22, 2));
    r.rate = Get(b, 24, 4);
    r.block_align = static_cast<uint16_t>(Get(b, 32, 2));
    r.bits = static_cast<uint16_t>(Get(b, 34, 2));
    r.data_size = Get(b, 136, 4);
    r.header_ids = IdAt(b, 0, "RIFF") && IdAt(b, 8, "WAVE") && IdAt(b, 12, "fmt ") && IdAt(b, 132, "data");
    return r;
}

bool RunTool(const std::string& command, std::string* out) {
#ifdef _WIN32
    (void)command;
    (void)out;
    return false;  // the Unix tools are not there under wine
#else
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    std::string text;
    char chunk[512];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
    const int status = pclose(pipe);
    if (out != nullptr) *out = text;
    return status == 0;
#endif
}

}  // namespace reliability
