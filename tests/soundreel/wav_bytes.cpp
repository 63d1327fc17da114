/*
 * Builds 16-bit PCM WAV files in memory, saves them, and reads samples back for comparison.
 * WriteWav goes through WavBytes, which fills the frames from the two pattern functions, to
 * WavBytesOf for the header and WriteBytes for the disk. DataSamples goes the other way and skips
 * chunks in front of the data chunk, so files made by outside tools can be checked too.
 */
#include "wav_bytes.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace srtest {

namespace {

void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void PutId(std::vector<std::uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }

std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened to unsigned before its shift, since 128 or more would overflow a
    // signed int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

// k must not be negative, or the remainder turns negative and the result can leave the 16-bit
// range. Frame 0 gives -32767, frame 1 gives 2 × 7919 − 32767 = -16929, and the values repeat
// after 32767 frames.
std::int16_t PatternLeft(std::int64_t k) {
    // Odd values only, stepping by 2 × 7919 through the 16-bit range.
    const std::int64_t v = (k * 7919) % 32767;
    return static_cast<std::int16_t>(2 * v - 32767);
}

std::int16_t PatternRight(std::int64_t k) {
    return static_cast<std::int16_t>(-PatternLeft(k + 3) | 1);
}

std::vector<std::uint8_t> WavBytesOf(int channels, std::uint32_t rate,
                                     const std::vector<std::int16_t>& samples,
                                     std::int64_t declared_bytes) {
    const std::uint32_t align = 2u * static_cast<std::uint32_t>(channels);
    const auto data = static_cast<std::uint32_t>(
        declared_bytes < 0 ? static_cast<std::int64_t>(samples.size()) * 2 : declared_bytes);
    std::vector<std::uint8_t> b;
    PutId(b, "RIFF");
    // 36 is 4 bytes for WAVE, 24 for the fmt chunk and 8 for the data chunk header.
    Put32(b, 36 + data);
    PutId(b, "WAVE");
    PutId(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, static_cast<std::uint32_t>(channels));
    Put32(b, rate);
    Put32(b, rate * align);
    Put16(b, align);
    Put16(b, 16);
    PutId(b, "data");
    Put32(b, data);
    for (std::int16_t s : samples) Put16(b, static_cast<std::uint16_t>(s));
    return b;
}

std::vector<std::uint8_t> WavBytes(const WavLayout& layout) {
    std::vector<std::int16_t> samples;
    for (std::int64_t k = 0; k < layout.frames; ++k) {
        samples.push_back(PatternLeft(k));
        if (layout.channels == 2) samples.push_back(PatternRight(k));
    }
    // Stereo with 3000 frames written and 100000 declared claims 400000 bytes over 12000 real
    // ones.
    const std::int64_t declared =
        layout.declared_frames < 0 ? -1 : layout.declared_frames * 2 * layout.channels;
    return WavBytesOf(layout.channels, layout.rate, samples, declared);
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string WriteWav(const std::string& dir, const std::string& name, const WavLayout& layout) {
    const std::string path = dir + "/" + name;
    WriteBytes(path, WavBytes(layout));
    return path;
}

std::vector<std::int16_t> DataSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::uint32_t size = Get32(b, at + 4);
        if (b[at] == 'd' && b[at + 1] == 'a' && b[at + 2] == 't' && b[at + 3] == 'a') {
            // Stops at the end of the file or of the declared size, whichever comes first.
            for (std::size_t i = at + 8; i + 1 < b.size() && i + 1 < at + 8 + size; i += 2) {
                samples.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
            }
            break;
        }
        // Chunks are padded to an even length: size 5 advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return samples;
}

bool HaveTool(const char* tool) {
#ifdef _WIN32
    (void)tool;
    return false;
#else
    return RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0;
#endif
}

// Returns the raw status of std::system, which need not be the exit code, so compare it with 0
// only.
int RunCommand(const std::string& command) { return std::system(command.c_str()); }

}  // namespace srtest
