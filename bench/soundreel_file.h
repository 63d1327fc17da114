// The file the SoundReel benchmarks play and its pins, shared by the Google
// Benchmark program and the .qvm timing program so both read the same kind
// of file the same way.
#pragma once

#include <cstdint>
#include <string>

namespace soundreelfile {

enum Pin {
    kGate = 0,
    kFile = 2,
    kPitch = 6,
    kRepeat = 8,
    kLeftOut = 9,
    kRightOut = 10,
    kFilePosOut = 11,
};

constexpr uint32_t kDataOffset = 44;  // the samples follow the bare 44-byte header

// Frames per output sample at Pitch `pitch` (sample units, 0.1 per volt)
// for a file at the host's rate: 2^(10 × pitch − 5) as the pitch table
// holds it, interpolated between its entries 1/256 apart.
float SpeedAt(float pitch);

// Writes `frames` 16-bit stereo frames at `rate` as a WAV file at `path`,
// then reads it back whole, so that every reader finds it in the page cache.
void Write(const std::string& path, uint32_t frames, uint32_t rate);

}  // namespace soundreelfile
