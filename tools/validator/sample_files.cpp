/*
 * Builds a folder of WAV files, some playable and others odd or broken in a chosen way, and lists
 * their paths together with paths where it writes no file. Build picks the bytes for a name,
 * lining up chunks from PutFormat and PutData and wrapping them with Riff. The kSamples table
 * drives both writing and the list of playable files, which keeps the two in step. Even the random
 * contents repeat from run to run, since their seed comes from the file name.
 */
#include "sample_files.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "rng.h"

namespace qvvalidate {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as WAV files need, whatever the byte order of the machine: 0x1234 becomes 34 12.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// Describes a format chunk. The defaults are mono 16-bit PCM, and Build changes single fields to
// get its variants.
struct Format {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint16_t align = 0;      // 0: channels * bits / 8
    uint32_t chunk_size = 16;
};

void PutFormat(Bytes& b, const Format& f) {
    // Two channels of 16 bits give 4 bytes per frame. As 0 means "work it out" here, a file with a
    // real zero has to be patched afterwards.
    const uint16_t align = f.align != 0 ? f.align : static_cast<uint16_t>(f.channels * f.bits / 8);
    PutId(b, "fmt ");
    Put32(b, f.chunk_size);
    Bytes body;
    Put16(body, f.tag);
    Put16(body, f.channels);
    Put32(body, f.rate);
    // The product wraps at 32 bits: a rate of 0xFFFFFFFF with 4 bytes per frame gives 0xFFFFFFFC.
    Put32(body, f.rate * align);
    Put16(body, align);
    Put16(body, f.bits);
    // Pads or cuts the 16 bytes to the declared size. 18 adds two zero bytes; 6 keeps the tag, the
    // channels and the lower half of the rate.
    body.resize(f.chunk_size, 0);
    b.insert(b.end(), body.begin(), body.end());
    if (f.chunk_size % 2 != 0) b.push_back(0);
}

// 16-bit frames of a sine per channel, a different pitch on each.
Bytes Pcm16(uint32_t frames, uint16_t channels) {
    Bytes b;
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint16_t c = 0; c < channels; ++c) {
            const double v = std::sin(0.01 * (c + 1) * i) * 30000.0;
            // Goes through int16_t first, because converting a negative double straight to an
            // unsigned type is undefined. The peak of 30000 fits 16 bits.
            Put16(b, static_cast<uint16_t>(static_cast<int16_t>(v)));
        }
    }
    return b;
}

// The declared size is written as given and need not match the samples, which is how Build makes
// files that promise more than they hold. No pad byte is added; 16-bit samples always come to an
// even size.
void PutData(Bytes& b, const Bytes& samples, uint32_t declared) {
    PutId(b, "data");
    Put32(b, declared);
    b.insert(b.end(), samples.begin(), samples.end());
}

Bytes Riff(const Bytes& chunks) {
    Bytes b;
    PutId(b, "RIFF");
    // The size counts the "WAVE" id and the chunks but not the 8 bytes before it, so a file
    // without chunks says 4.
    Put32(b, static_cast<uint32_t>(chunks.size() + 4));
    PutId(b, "WAVE");
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// The samples are 16-bit whatever the format says: with bits at 32, 100 mono frames still put only
// 200 bytes in the data chunk.
Bytes Plain(const Format& f, uint32_t frames) {
    Bytes c;
    PutFormat(c, f);
    const Bytes pcm = Pcm16(frames, f.channels);
    PutData(c, pcm, static_cast<uint32_t>(pcm.size()));
    return Riff(c);
}

void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Sample {
    const char* name;
    bool playable;
};

// A new name needs its own branch in Build; without one it is filled with random bytes.
const Sample kSamples[] = {
    {"mono.wav", true},          {"stereo.wav", true},       {"one-frame.wav", true},
    {"no-frames.wav", true},     {"truncated.wav", true},    {"declared-huge.wav", true},
    {"fmt18.wav", true},         {"zero-tail.wav", true},    {"pcm8.wav", false},
    {"float.wav", false},        {"quad.wav", false},        {"data-first.wav", false},
    {"short-fmt.wav", false},    {"zero-align.wav", false},  {"zero-rate.wav", false},
    {"huge-rate.wav", false},    {"chunk-past-end.wav", false}, {"negative-chunk.wav", false},
    {"header-only.wav", false},  {"tiny.wav", false},        {"empty.wav", false},
    {"garbage.wav", false},      {"riff-garbage.wav", false},
};

Bytes Build(const std::string& name) {
    Format mono;
    Format stereo;
    stereo.channels = 2;
    stereo.rate = 22050;
    if (name == "mono.wav") return Plain(mono, 3000);
    if (name == "stereo.wav") {
        Bytes c;
        PutFormat(c, stereo);
        PutId(c, "LIST");  // an odd-sized chunk with its pad byte
        Put32(c, 5);
        c.insert(c.end(), {'a', 'b', 'c', 'd', 'e', 0});
        const Bytes pcm = Pcm16(5000, 2);
        PutData(c, pcm, static_cast<uint32_t>(pcm.size()));
        // A chunk after the samples: nine 32-bit values make its 36 bytes.
        PutId(c, "smpl");
        Put32(c, 36);
        for (int i = 0; i < 9; ++i) Put32(c, static_cast<uint32_t>(i));
        return Riff(c);
    }
    if (name == "one-frame.wav") return Plain(mono, 1);
    if (name == "no-frames.wav") return Plain(stereo, 0);
    if (name == "truncated.wav" || name == "declared-huge.wav") {
        Bytes c;
        PutFormat(c, stereo);
        // 700 stereo frames are 2800 bytes, while the chunk claims 400000 or the largest 32-bit
        // size. The RIFF size still matches the real length.
        PutData(c, Pcm16(700, 2), name == "truncated.wav" ? 100000u * 4u : 0xFFFFFFFFu);
        return Riff(c);
    }
    if (name == "fmt18.wav") {
        Format f = stereo;
        f.chunk_size = 18;
        return Plain(f, 2500);
    }
    if (name == "zero-tail.wav") {
        Bytes b = Plain(mono, 1500);
        // Added after Riff, so the RIFF size does not cover these 64 bytes.
        b.insert(b.end(), 64, 0);
        return b;
    }
    if (name == "pcm8.wav") {
        Format f = mono;
        f.bits = 8;
        return Plain(f, 100);
    }
    if (name == "float.wav") {
        Format f = mono;
        f.tag = 3;
        f.bits = 32;
        return Plain(f, 100);
    }
    if (name == "quad.wav") {
        Format f = mono;
        f.channels = 4;
        return Plain(f, 100);
    }
    if (name == "data-first.wav") {
        Bytes c;
        const Bytes pcm = Pcm16(100, 1);
        PutData(c, pcm, static_cast<uint32_t>(pcm.size()));
        PutFormat(c, mono);
        return Riff(c);
    }
    if (name == "short-fmt.wav") {
        Format f = mono;
        f.chunk_size = 6;
        return Plain(f, 100);
    }
    if (name == "zero-align.wav") {
        Bytes b = Plain(stereo, 200);
        // 12 bytes of RIFF header, 8 of chunk header and 12 of fields before it put the block
        // align at bytes 32 and 33.
        b[12 + 8 + 12] = 0;  // block align of the format chunk
        b[12 + 8 + 13] = 0;
        return b;
    }
    if (name == "zero-rate.wav" || name == "huge-rate.wav") {
        Format f = stereo;
        f.rate = name == "zero-rate.wav" ? 0u : 0xFFFFFFFFu;
        return Plain(f, 2000);
    }
    if (name == "chunk-past-end.wav" || name == "negative-chunk.wav") {
        Bytes c;
        PutId(c, "junk");
        // The first size is huge but positive; the second is negative when read as a signed 32-bit
        // number. Intact format and data chunks follow directly, so only the size of "junk" is
        // off.
        Put32(c, name == "chunk-past-end.wav" ? 0x7FFFFFF0u : 0x80000000u);
        PutFormat(c, mono);
        PutData(c, Pcm16(100, 1), 200);
        return Riff(c);
    }
    if (name == "header-only.wav") return Riff(Bytes());
    if (name == "tiny.wav") return Bytes{'R', 'I', 'F', 'F', 0};
    if (name == "empty.wav") return Bytes();
    // Reached by the names without a branch above. Seeding from the name gives the same bytes in
    // each run.
    Rng rng(HashText(name));
    Bytes b;
    if (name == "riff-garbage.wav") {
        b = Riff(Bytes());
        PutFormat(b, stereo);
    }
    for (int i = 0; i < 3000; ++i) b.push_back(static_cast<uint8_t>(rng.Next()));
    return b;
}

}  // namespace

std::vector<std::string> WriteSampleFiles(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path base(dir);
    std::vector<std::string> names;
    for (const Sample& s : kSamples) {
        Write(base / s.name, Build(s.name));
        names.push_back((base / s.name).string());
    }
    // A folder with a file's name, so the path exists but cannot be read as a file.
    fs::create_directories(base / "folder.wav", ec);
    names.push_back((base / "folder.wav").string());
    names.push_back((base / "missing.wav").string());
    names.push_back((base / "no-such-folder" / "take.wav").string());
    names.push_back((base / "take.wav").string());
    names.push_back(std::string());
    // Joining with an empty name leaves a separator at the end, so the padding becomes part of a
    // file name.
    const std::string stem = (base / "").string();
    for (size_t length : {299u, 300u, 400u}) {
        std::string name = stem;
        // Pads to the exact length: a stem of 20 characters gets 275 letters and ".wav" to reach
        // 299. If the folder path is already too long, nothing is added and the path comes out
        // longer. These files are not created.
        if (name.size() + 4 < length) name.append(length - 4 - name.size(), 'n');
        names.push_back(name + ".wav");
    }
    return names;
}

// Only puts the paths together; WriteSampleFiles must have filled the same folder before they are
// opened.
std::vector<std::string> PlayableSampleFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const Sample& s : kSamples) {
        if (s.playable) names.push_back((fs::path(dir) / s.name).string());
    }
    return names;
}

std::string MakeWorkDir(const std::string& label) {
    std::error_code ec;
    fs::path root = fs::temp_directory_path(ec);
    if (ec) root = fs::current_path();
    Rng rng(static_cast<uint64_t>(fs::file_time_type::clock::now().time_since_epoch().count()) ^
            HashText(label));
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path dir = root / ("qv-validate-" + label + "-" + std::to_string(rng.Next() % 1000000000ULL));
        // True only if this call made the folder, so a name already taken leads to another draw
        // and two runs do not share one.
        if (fs::create_directory(dir, ec)) return dir.string();
    }
    // After 100 failed attempts this path is returned without having been created.
    return (root / ("qv-validate-" + label)).string();
}

void RemoveTree(const std::string& dir) {
    std::error_code ec;
    // An empty name is ignored, and errors end up in ec instead of being thrown.
    if (!dir.empty()) fs::remove_all(dir, ec);
}

void RemoveTreeContents(const std::string& dir) {
    std::error_code ec;
    if (dir.empty()) return;
    // The folder itself stays. If it cannot be opened, the iterator starts at its end and nothing
    // is removed.
    for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
}

}  // namespace qvvalidate
