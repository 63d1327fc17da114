// WAV files for the SoundReel tests, written byte by byte, and the frame
// pattern they hold.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace srtest {

// Raw 16-bit values of frame k. Never 0 (a silent sample stands out) and
// different from the neighbouring frames.
std::int16_t PatternLeft(std::int64_t k);
std::int16_t PatternRight(std::int64_t k);

// A raw 16-bit value as the module delivers it: v / 32768, exact in float.
inline double Level(std::int16_t v) { return v / 32768.0; }

struct WavLayout {
    int channels = 2;
    std::uint32_t rate = 44100;
    std::int64_t frames = 0;          // frames actually written
    std::int64_t declared_frames = -1; // data size claimed by the header; -1: frames
};

// "RIFF", "WAVE", a 16-byte "fmt " chunk and a "data" chunk of the pattern.
std::vector<std::uint8_t> WavBytes(const WavLayout& layout);
// The same layout around the given interleaved samples; the data chunk
// declares `declared_bytes` (-1: the bytes written).
std::vector<std::uint8_t> WavBytesOf(int channels, std::uint32_t rate,
                                     const std::vector<std::int16_t>& samples,
                                     std::int64_t declared_bytes = -1);
std::string WriteWav(const std::string& dir, const std::string& name, const WavLayout& layout);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The 16-bit samples of the first "data" chunk of a file, interleaved.
std::vector<std::int16_t> DataSamples(const std::string& path);

// True when a command-line tool can be run here (never under wine).
bool HaveTool(const char* tool);
int RunCommand(const std::string& command);

}  // namespace srtest
