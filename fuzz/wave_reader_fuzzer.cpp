// Arbitrary bytes as a WAV file, opened, then read and sought across its
// whole length and beyond. The operations come from the end of the input,
// the file from the rest, so real sound files make good seeds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "WaveFile.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int runs = input.ConsumeIntegralInRange<int>(1, 16);
    std::vector<std::pair<int32_t, int>> plan;
    for (int i = 0; i < runs; ++i) {
        const int32_t frame = input.ConsumeIntegral<int32_t>();
        const int n = input.ConsumeIntegralInRange<int>(-2, 5000);
        plan.emplace_back(frame, n);
    }
    const std::vector<uint8_t> file = input.ConsumeRemainingBytes<uint8_t>();
    const std::string path = qvfuzz::WriteScratch("reader.wav", file.data(), file.size());

    WaveFile wave;
    if (wave.Open(path.c_str()) != WaveFile::kOpenOk) return 0;
    const int32_t count = wave.FrameCount();
    std::vector<float> left(5000), right(5000);
    // Straight through in window-sized runs, as the player does.
    wave.SeekFrame(0);
    for (int32_t at = 0; at <= count && at < 400000; at += 1023) {
        if (wave.ReadFrames(left.data(), right.data(), 1023) == 0) break;
    }
    for (const auto& [frame, n] : plan) {
        const int32_t targets[] = {frame, count > 0 ? frame % count : 0, count - 1, count, count + 1};
        wave.SeekFrame(targets[static_cast<uint32_t>(n + 2) % 5]);
        const int got = wave.ReadFrames(left.data(), right.data(), n);
        if (got < 0 || got > (n > 0 ? n : 0)) __builtin_trap();  // never more than asked
    }
    return 0;
}
