/*
 * Lays out a WAV file byte by byte in memory with Put, then stores it in one write. SpeedAt is
 * independent of it and rebuilds two neighbouring table entries on every call.
 */
#include "soundreel_file.h"

#include <cmath>
#include <fstream>
#include <vector>

namespace soundreelfile {

namespace {

void Put(std::vector<char>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}

// Table entry i stands for the Pitch value i/256 − 1.
double PitchEntry(int i) {
    return static_cast<float>(std::pow(2.0, 10.0 * (i / 256.0 - 1.0) - 5.0));
}

}  // namespace

float SpeedAt(float pitch) {
    // Pitch 0.53 gives x = 391.68, so entries 391 (1.2087) and 392 (1.2419) blend at 0.68 to about
    // 1.231. The cast rounds down only for pitches from -1 up.
    const float x = static_cast<float>((static_cast<double>(pitch) + 1.0) * 256.0);
    const int k = static_cast<int>(x);
    const float f = x - static_cast<float>(k);
    const double low = PitchEntry(k);
    return static_cast<float>(low + (PitchEntry(k + 1) - low) * f);
}

void Write(const std::string& path, uint32_t frames, uint32_t rate) {
    const uint32_t data_bytes = frames * 4;
    std::vector<char> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    Put(b, 36 + data_bytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(b, 16, 4);
    Put(b, 1, 2);
    Put(b, 2, 2);
    Put(b, rate, 4);
    Put(b, rate * 4, 4);
    Put(b, 4, 2);
    Put(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put(b, data_bytes, 4);
    for (uint32_t k = 0; k < frames; ++k) {
        Put(b, (k * 7919u) & 0xFFFF, 2);
        Put(b, (k * 104729u) & 0xFFFF, 2);
    }
    // The temporary stream closes at the end of this statement, so the data is flushed before the
    // read below.
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    std::ifstream in(path, std::ios::binary);
    std::vector<char> back(b.size());
    in.read(back.data(), static_cast<std::streamsize>(back.size()));
}

}  // namespace soundreelfile
