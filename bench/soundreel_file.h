// The file the SoundReel benchmarks play and its pins, shared by the Google
// Benchmark program and the .qvm timing program so both read the same kind
// of file the same way.
#pragma once

#include <cstdint>
#include <string>

namespace soundreelfile {

enum Pin { kGate = 0, kFile = 2, kPitch = 6, kRepeat = 8 };

constexpr uint32_t kDataOffset = 44;  // the samples follow the bare 44-byte header

// Writes `frames` 16-bit stereo frames at `rate` as a WAV file at `path`,
// then reads it back whole, so that every reader finds it in the page cache.
void Write(const std::string& path, uint32_t frames, uint32_t rate);

}  // namespace soundreelfile
