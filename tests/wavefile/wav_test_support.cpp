/*
 * Builds WAV images in memory, moves them to and from disk, and observes the process and the shell
 * for the tests. Integers are appended low byte first into chunk bodies, bodies are wrapped into
 * chunks, and Riff joins the chunks behind a file header. Sizes are computed from the actual bytes
 * except in ChunkDeclaring, the way to make a file whose header disagrees with its content. The
 * functions share no state, so they can be called in any order.
 */
#include "wav_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "qvtest.h"

namespace wavtest {

// Bits above the low 16 are dropped, so a negative int cast to unsigned keeps its two's complement
// form: -2 is stored as FE FF.
void Append16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Append32(Bytes& b, std::uint32_t v) {
    Append16(b, v);
    Append16(b, v >> 16);
}

// Copies exactly four characters without a terminator, so id must have at least four, blanks
// included, as in "fmt ".
void AppendId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Adds no pad byte, even after an odd body. A negative size is stored as its bit pattern:
// INT32_MIN becomes 0x80000000.
Bytes ChunkDeclaring(const char* id, std::int32_t declared, const Bytes& body) {
    Bytes out;
    AppendId(out, id);
    Append32(out, static_cast<std::uint32_t>(declared));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Chunk(const char* id, const Bytes& body) {
    Bytes out = ChunkDeclaring(id, static_cast<std::int32_t>(body.size()), body);
    // The pad keeps the next chunk on an even offset and is not part of the declared size: a
    // 3-byte body declares 3 and takes 12 bytes with its header.
    if (body.size() % 2 != 0) out.push_back(0);
    return out;
}

Bytes Riff(std::initializer_list<Bytes> chunks) {
    const Bytes body = Concat(chunks);
    Bytes out;
    AppendId(out, "RIFF");
    // The 4 is for the form type that follows; the id and this size field are not counted.
    Append32(out, static_cast<std::uint32_t>(body.size() + 4));
    AppendId(out, "WAVE");
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes FmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
              std::uint16_t blockAlign, std::uint16_t bits) {
    Bytes b;
    Append16(b, tag);
    Append16(b, channels);
    Append32(b, rate);
    // The byte rate is derived from the given block align, so a deliberately wrong align stays
    // consistent with it. Usual stereo gives 44100 * 4 = 176400.
    Append32(b, rate * blockAlign);
    Append16(b, blockAlign);
    Append16(b, bits);
    return b;
}

Bytes Fmt16(std::uint16_t channels, std::uint32_t rate) {
    return Chunk("fmt ", FmtBody(1, channels, rate, static_cast<std::uint16_t>(channels * 2), 16));
}

Bytes Pcm16(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) Append16(b, static_cast<std::uint32_t>(v));
    return b;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty result, the same as an empty file.
Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint16_t Le16(const Bytes& b, std::size_t offset) {
    // Access through at() throws when the offset runs past the end, so a short file ends the test
    // instead of reading stray memory.
    return static_cast<std::uint16_t>(b.at(offset) | b.at(offset + 1) << 8);
}

std::uint32_t Le32(const Bytes& b, std::size_t offset) {
    return Le16(b, offset) | static_cast<std::uint32_t>(Le16(b, offset + 2)) << 16;
}

std::int32_t Le24Signed(const Bytes& b, std::size_t offset) {
    const std::int32_t v = b.at(offset) | b.at(offset + 1) << 8 | b.at(offset + 2) << 16;
    // Moves the upper half of the 24-bit range below zero: 0x800000 becomes -8388608 and 0xFFFFFF
    // becomes -1.
    return v >= 0x800000 ? v - 0x1000000 : v;
}

int OpenHandleCount() {
#ifdef _WIN32
    return -1;
#else
    std::error_code ec;
    int count = 0;
    // The scan opens a descriptor of its own, which is counted too. Compare two results with each
    // other rather than reading one as an absolute number.
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        ++count;
    }
    return ec ? -1 : count;
#endif
}

bool HeldOpen(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
#ifdef _WIN32
    const std::string probe = path + ".probe";
    // Windows refuses to rename a file that is open without delete sharing, so a failed rename
    // means held. A successful one is undone at once to keep the path valid.
    fs::rename(path, probe, ec);
    if (ec) return true;
    fs::rename(probe, path, ec);
    return false;
#else
    // Descriptor links show resolved paths, so the name is resolved first; otherwise a symbolic
    // link in the path would hide a match.
    const fs::path target = fs::canonical(path, ec);
    if (ec) return false;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that one unreadable link doesn't end the scan.
        std::error_code linkError;
        if (fs::read_symlink(it->path(), linkError) == target) return true;
    }
    return false;
#endif
}

bool HaveTool(const char* tool) {
    if (qvtest::IsWin32Build()) return false;
    return RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0;
}

// Returns the raw status of std::system, of which the callers use only whether it is 0. With
// output given, standard output goes through a file and is stored even when the command fails;
// error output is not captured.
int RunCommand(const std::string& command, std::string* output) {
    if (output == nullptr) return std::system(command.c_str());
    const std::string capture = qvtest::TempDir("wavefile-run") + "/stdout.txt";
    const int status = std::system((command + " > \"" + capture + "\"").c_str());
    const Bytes text = ReadFileBytes(capture);
    output->assign(text.begin(), text.end());
    return status;
}

}  // namespace wavtest
