// Byte-level helpers for the WaveFile tests: crafting RIFF files by hand, reading
// back what was written, and running independent tools.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace wavtest {

using Bytes = std::vector<std::uint8_t>;

void Append16(Bytes& b, std::uint32_t v);
void Append32(Bytes& b, std::uint32_t v);
void AppendId(Bytes& b, const char* id);
Bytes Concat(std::initializer_list<Bytes> parts);

// Header, body and the pad byte an odd body needs.
Bytes Chunk(const char* id, const Bytes& body);
// Header declaring `declared` bytes, followed by exactly `body` (no pad).
Bytes ChunkDeclaring(const char* id, std::int32_t declared, const Bytes& body);
// "RIFF", size, "WAVE", then the chunks.
Bytes Riff(std::initializer_list<Bytes> chunks);

Bytes FmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
              std::uint16_t blockAlign, std::uint16_t bits);
// A 16-bit PCM format chunk for the given channel count.
Bytes Fmt16(std::uint16_t channels, std::uint32_t rate = 44100);
Bytes Pcm16(std::initializer_list<int> values);

void WriteFileBytes(const std::string& path, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& path);
std::uint16_t Le16(const Bytes& b, std::size_t offset);
std::uint32_t Le32(const Bytes& b, std::size_t offset);
// Sign-extended 24-bit little-endian value.
std::int32_t Le24Signed(const Bytes& b, std::size_t offset);

// Descriptors the process holds on Linux; -1 on Windows, where wine does not count handles.
int OpenHandleCount();
// True while this process holds the file open. On Windows this relies on our handles
// not sharing delete access, so that renaming the file fails while one is open.
bool HeldOpen(const std::string& path);

// True when `tool` can be run here (never in the win32 build, whose tests run under wine).
bool HaveTool(const char* tool);
// Runs a shell command; returns its exit status and, when wanted, its standard output.
int RunCommand(const std::string& command, std::string* output = nullptr);

}  // namespace wavtest
