// The writing role under arbitrary formats, samples (NaN, infinities, huge
// values), block sizes and a disk that fills up or fails at any byte. After
// Finalize the file must hold exactly what its header says: 140 header bytes
// plus the data size, the RIFF size 8 less than the file, whole frames only,
// and (16-bit, not empty) it must open in the reading role with that frame
// count.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "WaveFile.h"
#include "file_io.h"
#include "scratch_file.h"

namespace {

// The disk. Either it holds `capacity` bytes of this file (a write that would
// grow the file past that is cut short, or refused whole), or the write
// calls numbered in `failing` fail outright while the others succeed.
class Disk : public fileio::WriteFaults {
public:
    Disk(int64_t capacity, bool partial, uint32_t failing) : capacity_(capacity), partial_(partial), failing_(failing) {}
    std::uint32_t Permit(std::int64_t offset, std::uint32_t requested) override {
        const std::uint32_t permitted = Decide(offset, requested);
        if (permitted < requested && offset < WaveFile::kHeaderBytes) {
            (written_ < WaveFile::kHeaderBytes ? header_lost : patch_failed) = true;
        }
        written_ = std::max<int64_t>(written_, offset + permitted);
        return permitted;
    }

    bool header_lost = false;   // the header itself did not reach the file
    bool patch_failed = false;  // a size field could not be patched

private:
    std::uint32_t Decide(std::int64_t offset, std::uint32_t requested) {
        const uint32_t call = calls_++;
        if (failing_ != 0) return (failing_ >> (call % 32)) & 1 ? 0 : requested;
        const int64_t room = capacity_ - offset;
        if (room >= static_cast<int64_t>(requested)) return requested;
        return partial_ && room > 0 ? static_cast<std::uint32_t>(room) : 0;
    }

    int64_t capacity_;
    bool partial_;
    uint32_t failing_;
    uint32_t calls_ = 0;
    int64_t written_ = 0;  // bytes of the file that exist
};

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int bits = input.ConsumeBool() ? 24 : 16;
    const int channels = input.ConsumeBool() ? 2 : 1;
    const int32_t rate = input.ConsumeIntegral<int32_t>();
    const bool faulty = input.ConsumeBool();
    const int64_t capacity = input.ConsumeIntegralInRange<int64_t>(0, 200000);
    const bool partial = input.ConsumeBool();
    const uint32_t failing = input.ConsumeBool() ? input.ConsumeIntegral<uint32_t>() : 0;
    Disk disk(capacity, partial, failing);
    const std::string path = qvfuzz::ScratchDir() + "/writer.wav";
    std::remove(path.c_str());

    if (faulty) fileio::SetWriteFaultsForTesting(&disk);
    {
        WaveFile writer(rate, bits, channels, path.c_str());
        std::vector<float> left, right;
        for (int block = 0; block < 64 && input.remaining_bytes() > 0; ++block) {
            const int frames = input.ConsumeIntegralInRange<int>(0, 2048);
            left.assign(static_cast<size_t>(frames), 0.0f);
            right.assign(static_cast<size_t>(frames), 0.0f);
            for (int i = 0; i < frames && input.remaining_bytes() > 0; ++i) {
                left[i] = input.ConsumeFloatingPoint<float>();
                right[i] = input.ConsumeBool() ? left[i] : input.ConsumeFloatingPoint<float>();
            }
            const int written = writer.WriteFrames(left.data(), right.data(), frames);
            if (written < 0 || written > frames) __builtin_trap();
        }
        writer.Finalize();
    }
    fileio::SetWriteFaultsForTesting(nullptr);

    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;  // never created: nothing was written, nothing to check
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a disk that failed inside the header leaves it incomplete; such a
    // file cannot be made valid and is left as it is.
    if (disk.header_lost) return 0;
    if (file.size() < WaveFile::kHeaderBytes) __builtin_trap();
    const uint32_t riff = Get32(file, 4);
    const uint32_t data_bytes = Get32(file, WaveFile::kHeaderBytes - 4);
    const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
    // A failed write of a size field leaves the size it had; every other
    // outcome must describe the file exactly.
    if (disk.patch_failed) return 0;
    // A short write that ends inside a frame leaves that partial frame after
    // the data chunk when no later block overwrites it: the header describes
    // the whole frames, and at most one frame's worth of bytes follows them.
    const size_t described = WaveFile::kHeaderBytes + static_cast<size_t>(data_bytes);
    const size_t tail = faulty ? align - 1 : 0;
    if (file.size() < described || file.size() > described + tail) __builtin_trap();
    if (riff != described - 8) __builtin_trap();
    if (data_bytes % align != 0) __builtin_trap();
    // An empty data chunk reads as no chunk at all (a zero size ends the walk).
    if (bits == 16 && data_bytes > 0) {
        WaveFile reader;
        if (reader.Open(path.c_str()) != WaveFile::kOpenOk) __builtin_trap();
        if (reader.FrameCount() != static_cast<int32_t>(data_bytes / align)) __builtin_trap();
    }
    return 0;
}
