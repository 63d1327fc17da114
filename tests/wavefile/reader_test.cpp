// Reading role: result codes of Open on hand-made files, and frame conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "WaveFile.h"
#include "qvtest.h"
#include "wav_test_support.h"

using namespace wavtest;

namespace {

// Sixteen consecutive 32-bit values, 64 bytes in all. Since value i is first + i, a field read
// from the wrong place gives a wrong number.
Bytes SamplerBody(std::uint32_t first) {
    Bytes b;
    for (std::uint32_t i = 0; i < 16; ++i) Append32(b, first + i);
    return b;
}

// Describes 16-bit stereo with the block align of a playable file, but under the extensible tag.
// The 22 counts the bytes after it: 2 + 4 + 16. With the 16-byte base and the count itself the
// body is 40 bytes long.
Bytes Extensible16Body() {
    Bytes b = FmtBody(0xFFFE, 2, 44100, 4, 16);
    Append16(b, 22);
    Append16(b, 16);
    Append32(b, 3);
    const std::uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    b.insert(b.end(), guid, guid + 16);
    return b;
}

// The name becomes the suffix of the generated test, so it must be unique in the table and made of
// letters, digits or underscores.
struct OpenCase {
    const char* name;
    Bytes file;
    int expected;
};

std::vector<OpenCase> OpenCases() {
    const Bytes data = Chunk("data", Pcm16({1, 2, 3, 4}));
    Bytes fmt18 = FmtBody(1, 2, 44100, 4, 16);
    Append16(fmt18, 0);
    // Just the 12-byte file header; the declared size of 4 covers the form type and nothing else.
    Bytes riffOnly;
    AppendId(riffOnly, "RIFF");
    Append32(riffOnly, 4);
    AppendId(riffOnly, "WAVE");
    // Both variants start from a file that would open, then have one header field overwritten:
    // byte 3 is the last letter of the RIFF id, bytes 8 to 11 are the form type.
    Bytes rifx = Riff({Fmt16(2), data});
    rifx[3] = 'X';
    Bytes avi = Riff({Fmt16(2), data});
    std::copy_n("AVI ", 4, avi.begin() + 8);
    // Code 0 means playable, 2 a missing or foreign RIFF/WAVE header, 3 a refused format, and 4
    // that no usable data chunk was found after a format chunk. Refused formats mostly differ from
    // a playable one in a single respect: FourChannels has the matching block align of 8, so the
    // channel count alone must refuse it, while StereoBlockAlignEight is wrong in the block align
    // alone. Leftover bytes after the data chunk, zeros or a partial header, must not turn success
    // into failure.
    return {
        {"PlainStereo", Riff({Fmt16(2), data}), 0},
        {"PlainMono", Riff({Fmt16(1), data}), 0},
        {"OddListChunkWithPad", Riff({Fmt16(2), Chunk("LIST", {'a', 'b', 'c'}), data}), 0},
        {"EighteenByteFormat", Riff({Chunk("fmt ", fmt18), data}), 0},
        {"TrailingSampler", Riff({Fmt16(2), data, Chunk("smpl", SamplerBody(0))}), 0},
        {"SamplerBeforeData", Riff({Fmt16(2), Chunk("smpl", SamplerBody(0)), data}), 0},
        {"ZeroFilledTail", Riff({Fmt16(2), data, Bytes(24, 0)}), 0},
        {"PartialHeaderAfterData", Riff({Fmt16(2), data, Bytes{'L', 'I', 'S'}}), 0},
        {"EightBit", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 1, 8)), data}), 3},
        {"TwentyFourBit", Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 6, 24)), data}), 3},
        {"FloatTag", Riff({Chunk("fmt ", FmtBody(3, 2, 44100, 8, 32)), data}), 3},
        {"Extensible16Bit", Riff({Chunk("fmt ", Extensible16Body()), data}), 3},
        {"FourChannels", Riff({Chunk("fmt ", FmtBody(1, 4, 44100, 8, 16)), data}), 3},
        {"NoChannels", Riff({Chunk("fmt ", FmtBody(1, 0, 44100, 0, 16)), data}), 3},
        {"StereoBlockAlignEight", Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 8, 16)), data}), 3},
        {"MonoBlockAlignFour", Riff({Chunk("fmt ", FmtBody(1, 1, 44100, 4, 16)), data}), 3},
        {"BlockAlignZero", Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 0, 16)), data}), 3},
        {"DataBeforeFormat", Riff({data, Fmt16(2)}), 4},
        {"NoData", Riff({Fmt16(2), Chunk("LIST", {'a', 'b'})}), 4},
        {"OnlyRiffHeader", riffOnly, 4},
        {"PartialHeaderBeforeData", Riff({Fmt16(2), Bytes{'d', 'a', 't', 'a', 8}}), 4},
        {"DataSizeBeyondTwoGiB", Riff({Fmt16(2), ChunkDeclaring("data", INT32_MIN, Pcm16({1, 2}))}), 4},
        {"EmptyFile", Bytes{}, 2},
        {"TruncatedRiffHeader", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, 2},
        {"BigEndianRifx", rifx, 2},
        {"FormTypeNotWave", avi, 2},
    };
}

class OpenResult : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenResult, CodeAndNoHandleLeftAfterDestruction) {
    const std::string path = qvtest::TempDir("wavefile-open") + "/case.wav";
    WriteFileBytes(path, GetParam().file);
    // Counted after the case file has been written and closed, so that a difference can come only
    // from WaveFile. Where handles can't be counted, both calls give -1 and the later comparison
    // holds by itself.
    const int handlesBefore = OpenHandleCount();
    {
        // The inner scope ends the object's life before the handle checks, which look at what the
        // destructor leaves behind.
        WaveFile wave;
        EXPECT_EQ(wave.Open(path.c_str()), GetParam().expected);
        // Codes 2, 3 and 4 also leave the object in the reading state, so State can't tell a
        // playable file from a refused one; the result of Open must be kept for that.
        EXPECT_EQ(wave.State(), WaveFile::kStateReading);
        EXPECT_TRUE(HeldOpen(path));  // the file stays open until destruction, whatever the result
    }
    EXPECT_FALSE(HeldOpen(path));
    EXPECT_EQ(OpenHandleCount(), handlesBefore);
}

INSTANTIATE_TEST_SUITE_P(CraftedFiles, OpenResult, ::testing::ValuesIn(OpenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Code 1 differs from the other failures: no file was taken, so the state stays closed and there
// is no handle to release.
TEST(WaveFileOpen, MissingFileLeavesNoHandle) {
    const std::string path = qvtest::TempDir("wavefile-missing") + "/absent.wav";
    const int handlesBefore = OpenHandleCount();
    WaveFile wave;
    EXPECT_EQ(wave.Open(path.c_str()), 1);
    EXPECT_EQ(wave.State(), WaveFile::kStateClosed);
    EXPECT_EQ(OpenHandleCount(), handlesBefore);
}

// On POSIX systems a directory can be opened for reading and fails only at the first read, so a
// successful open is not enough proof of a file.
TEST(WaveFileOpen, DirectoryIsNotAFile) {
    const std::string dir = qvtest::TempDir("wavefile-dir");
    WaveFile wave;
    EXPECT_EQ(wave.Open(dir.c_str()), 1);
    EXPECT_EQ(wave.State(), WaveFile::kStateClosed);
}

#ifndef _WIN32
// A plain open of a FIFO for reading blocks until some process opens it for writing. None does
// here, so an Open that waited would hang the test instead of failing it.
TEST(WaveFileOpen, FifoIsRefusedWithoutWaitingForAWriter) {
    const std::string path = qvtest::TempDir("wavefile-fifo") + "/pipe.wav";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    WaveFile wave;
    EXPECT_EQ(wave.Open(path.c_str()), 1);
}
#endif

// Two objects are used so that the second refusal can't be due to the first call.
TEST(WaveFileOpen, EmptyOrNullNameIsRefused) {
    WaveFile empty;
    EXPECT_EQ(empty.Open(""), 1);
    WaveFile null;
    EXPECT_EQ(null.Open(nullptr), 1);
}

TEST(WaveFileOpen, SecondOpenKeepsTheFirstFile) {
    const std::string dir = qvtest::TempDir("wavefile-reopen");
    WriteFileBytes(dir + "/a.wav", Riff({Fmt16(2, 22050), Chunk("data", Pcm16({100, 200}))}));
    WriteFileBytes(dir + "/b.wav", Riff({Fmt16(1, 8000), Chunk("data", Pcm16({5}))}));
    WaveFile wave;
    ASSERT_EQ(wave.Open((dir + "/a.wav").c_str()), 0);
    // The second file is valid, so the refusal comes from the object being in use already. Rate,
    // channel count and samples differ between the files, and the checks below would show any part
    // of b.wav taken over.
    EXPECT_EQ(wave.Open((dir + "/b.wav").c_str()), 1);
    EXPECT_EQ(wave.SampleRate(), 22050u);
    float l[1], r[1];
    ASSERT_EQ(wave.ReadFrames(l, r, 1), 1);
    EXPECT_EQ(l[0], 100.0f / 32768.0f);
}

TEST(WaveFileOpen, FormatRecordAndSamplerAreReported) {
    const std::string path = qvtest::TempDir("wavefile-smpl") + "/smpl.wav";
    // The sampler chunk stands after the data, so Open has to go on past the samples to find it.
    // Each byte of the starting value differs from the others, which makes a wrong byte order
    // visible; value 15 must read 0x0102030F.
    WriteFileBytes(path, Riff({Fmt16(1, 96000), Chunk("data", Pcm16({1})),
                               Chunk("smpl", SamplerBody(0x01020300))}));
    WaveFile wave;
    ASSERT_EQ(wave.Open(path.c_str()), 0);
    EXPECT_EQ(wave.SampleRate(), 96000u);
    EXPECT_EQ(wave.Channels(), 1);
    EXPECT_EQ(wave.BlockAlign(), 2);
    ASSERT_TRUE(wave.HasSamplerChunk());
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(wave.SamplerValue(i), 0x01020300u + i) << i;
}

// SamplerValue returns nonzero presets even when the file has no such chunk, so callers need
// HasSamplerChunk to know where the values came from.
TEST(WaveFileOpen, WithoutSamplerChunkTheRecordKeepsItsPresets) {
    const std::string path = qvtest::TempDir("wavefile-nosmpl") + "/plain.wav";
    WriteFileBytes(path, Riff({Fmt16(2), Chunk("data", Pcm16({1, 2}))}));
    WaveFile wave;
    ASSERT_EQ(wave.Open(path.c_str()), 0);
    EXPECT_FALSE(wave.HasSamplerChunk());
    EXPECT_EQ(wave.SamplerValue(7), 1u);
    EXPECT_EQ(wave.SamplerValue(8), 4u);
}

// --- names at the 300-byte limit

std::string PathOfLength(const std::string& dir, std::size_t length) {
    std::string path = dir;
    // Each round adds 100 bytes, a slash and a 99-byte directory name, and the loop leaves 1 to
    // 100 bytes for the file name. With a 40-byte dir and a length of 299, the path grows to 140
    // and 240, then takes a slash and 58 letters. Splitting it this way keeps every added
    // component under the usual 255-byte limit; dir must be at least 2 bytes shorter than length.
    while (path.size() + 1 + 100 < length) {
        path += "/" + std::string(99, 'd');
        std::filesystem::create_directory(path);
    }
    path += "/";
    path += std::string(length - path.size(), 'f');
    return path;
}

TEST(WaveFileOpen, NameOf299BytesOpens) {
    if (qvtest::IsWin32Build()) GTEST_SKIP() << "paths this long exceed the Windows path limit";
    const std::string path = PathOfLength(qvtest::TempDir("wavefile-longname"), 299);
    WriteFileBytes(path, Riff({Fmt16(2), Chunk("data", Pcm16({1, 2}))}));
    // The longest name that is accepted: 299 bytes, with the terminator in the 300th.
    char name[WaveFile::kMaxPathBytes];
    std::copy(path.begin(), path.end(), name);
    name[299] = '\0';
    WaveFile wave;
    EXPECT_EQ(wave.Open(name), 0);
}

TEST(WaveFileOpen, NameWithoutTerminatorInItsFirst300BytesIsRefused) {
    if (qvtest::IsWin32Build()) GTEST_SKIP() << "paths this long exceed the Windows path limit";
    // The file exists under its full 300-byte name, so only reading past 300 bytes could open it.
    const std::string path = PathOfLength(qvtest::TempDir("wavefile-overlong"), 300);
    WriteFileBytes(path, Riff({Fmt16(2), Chunk("data", Pcm16({1, 2}))}));
    const int handlesBefore = OpenHandleCount();
    WaveFile wave;
    // The terminator of this string is at index 300, one past the bytes that Open may examine.
    EXPECT_EQ(wave.Open(path.c_str()), 1);
    EXPECT_EQ(OpenHandleCount(), handlesBefore);
}

// --- reading frames

class ReadFixture : public ::testing::Test {
protected:
    // Call it once per test, since a second Open on the same object is refused. A failed assertion
    // here returns from Load only; the test is marked as failed but its body goes on.
    void Load(const Bytes& file) {
        path_ = qvtest::TempDir("wavefile-read") + "/read.wav";
        WriteFileBytes(path_, file);
        ASSERT_EQ(wave_.Open(path_.c_str()), 0);
    }
    // Refills both buffers on every call, so samples left from an earlier read can't satisfy a
    // later check. The kGuard extra elements are not mentioned to ReadFrames and show any write
    // past n.
    int Read(int n) {
        left_.assign(n + kGuard, kCanary);
        right_.assign(n + kGuard, kCanary);
        return wave_.ReadFrames(left_.data(), right_.data(), n);
    }
    // Pass the number of frames returned, not the number asked for: the undelivered part of the
    // request must be untouched too.
    void ExpectGuardIntact(std::size_t from) const {
        for (std::size_t i = from; i < left_.size(); ++i) {
            EXPECT_EQ(left_[i], kCanary) << i;
            EXPECT_EQ(right_[i], kCanary) << i;
        }
    }

    static constexpr int kGuard = 64;
    // Lies outside the range of converted samples, -1 up to just below 1, so no sample can be
    // mistaken for it.
    static constexpr float kCanary = 123.0f;
    std::string path_;
    WaveFile wave_;
    std::vector<float> left_, right_;
};

// Value k is from + 7k, so neighbours differ and a shift by one sample is noticed. In a stereo
// file frame f holds values 2f and 2f + 1, which with from at 0 are 14f on the left and 14f + 7 on
// the right.
Bytes Ramp(int values, int from = 0) {
    Bytes b;
    for (int i = 0; i < values; ++i) Append16(b, static_cast<std::uint32_t>(from + 7 * i));
    return b;
}

float Expected(int raw) { return static_cast<float>(static_cast<long double>(raw) / 32768.0L); }

TEST_F(ReadFixture, StereoConversionIsExact) {
    const int raw[][2] = {{0x7FFF, -0x8000}, {0, 1}, {-1, 0x4000}, {0x2000, -0x4000}};
    Bytes pcm;
    for (const auto& f : raw) {
        Append16(pcm, static_cast<std::uint32_t>(f[0]));
        Append16(pcm, static_cast<std::uint32_t>(f[1]));
    }
    Load(Riff({Fmt16(2), Chunk("data", pcm)}));
    ASSERT_EQ(Read(4), 4);
    // Written as literals, so that the two ends of the range are checked without relying on
    // Expected: 32767 / 32768 and -32768 / 32768.
    EXPECT_EQ(left_[0], 0.999969482421875f);
    EXPECT_EQ(right_[0], -1.0f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(left_[k], Expected(raw[k][0])) << k;
        EXPECT_EQ(right_[k], Expected(raw[k][1])) << k;
    }
}

// Every 16-bit value, read in runs of lengths that leave every remainder
// after whole groups of frames, lands exactly where the layout puts it.
class EveryValue : public ReadFixture, public ::testing::WithParamInterface<int> {};

TEST_P(EveryValue, ConvertsExactlyInRunsOfAnyLength) {
    const int channels = GetParam();
    Bytes pcm;
    for (int v = -32768; v < 32768; ++v) Append16(pcm, static_cast<std::uint32_t>(v));
    Load(Riff({Fmt16(static_cast<std::uint16_t>(channels)), Chunk("data", pcm)}));
    const int frames = 65536 / channels;
    int frame = 0;
    // Request lengths cycle through 1 to 19, 190 frames a round. The last request usually asks for
    // more than is left: in mono, after 344 rounds and the runs 1 to 18, the run of 19 gets the
    // final 5 frames. That is why the expected count is a minimum.
    for (int n = 1; frame < frames; n = n % 19 + 1) {
        const int got = Read(n);
        ASSERT_EQ(got, std::min(n, frames - frame));
        for (int k = 0; k < got; ++k) {
            // Values rise by one per sample, so the position alone gives the expected number.
            // Stereo frame 10 starts at -32768 + 20 = -32748 and has -32747 on the right; in mono
            // channels - 1 is 0 and both sides expect the same value.
            const int first = -32768 + (frame + k) * channels;
            ASSERT_EQ(left_[k], Expected(first)) << frame + k;
            ASSERT_EQ(right_[k], Expected(first + channels - 1)) << frame + k;
        }
        ExpectGuardIntact(static_cast<std::size_t>(got));
        frame += got;
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, EveryValue, ::testing::Values(1, 2));

TEST_F(ReadFixture, MonoGoesToBothChannels) {
    Load(Riff({Fmt16(1), Chunk("data", Pcm16({0x7FFF, -0x8000, 300}))}));
    ASSERT_EQ(Read(3), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(left_[k], right_[k]) << k;
    EXPECT_EQ(left_[2], Expected(300));
}

// Plenty of frames remain in the file, so a conversion that rounded 3 up to a whole group would
// find data for the fourth and overwrite the guard.
TEST_F(ReadFixture, NeverConvertsMoreThanAsked) {
    Load(Riff({Fmt16(2), Chunk("data", Ramp(2 * 100))}));
    ASSERT_EQ(Read(3), 3);
    ExpectGuardIntact(3);
}

// The 3-byte chunk takes 4 bytes in the file. Skipping only the declared 3 would start the next
// header one byte early and miss the data chunk.
TEST_F(ReadFixture, OddChunkBeforeDataIsSkippedWithItsPad) {
    Load(Riff({Fmt16(2), Chunk("LIST", {'x', 'y', 'z'}), Chunk("data", Pcm16({11, -11}))}));
    ASSERT_EQ(Read(4), 1);
    EXPECT_EQ(left_[0], Expected(11));
    EXPECT_EQ(right_[0], Expected(-11));
}

TEST_F(ReadFixture, ReadStopsAtTheEndOfTheDataChunk) {
    // The 200 bytes after the samples would pass for 50 more stereo frames if a read were bounded
    // by the file instead of the chunk.
    Load(Riff({Fmt16(2), Chunk("data", Ramp(2 * 10)), Chunk("LIST", Bytes(200, 0x55))}));
    ASSERT_EQ(Read(1023), 10);
    EXPECT_EQ(left_[9], Expected(7 * 18));
    EXPECT_EQ(right_[9], Expected(7 * 19));
    EXPECT_EQ(Read(1023), 0);
}

TEST_F(ReadFixture, DataDeclaredLongerThanTheFile) {
    // Declares 400 bytes but supplies 160. FrameCount follows the declared size and gives 100,
    // while reads end at the 40 frames present. Seeking to 40 or 90 is within the declared count
    // but finds nothing to read.
    Load(Riff({Fmt16(2), ChunkDeclaring("data", 4 * 100, Ramp(2 * 40))}));
    EXPECT_EQ(wave_.FrameCount(), 100);
    ASSERT_EQ(Read(1023), 40);
    EXPECT_EQ(Read(1023), 0);
    wave_.SeekFrame(40);
    EXPECT_EQ(Read(1023), 0);
    wave_.SeekFrame(90);
    EXPECT_EQ(Read(5), 0);
}

TEST_F(ReadFixture, SeekAndVaryingRequestSizes) {
    Load(Riff({Fmt16(1), Chunk("data", Ramp(50))}));
    EXPECT_EQ(wave_.FrameCount(), 50);
    // The position carries over between reads: from frame 7, reads of 3, 5 and 3 cover frames 7 to
    // 9, 10 to 14 and 15 to 17. The seek to 48 then leaves two frames.
    wave_.SeekFrame(7);
    ASSERT_EQ(Read(3), 3);
    EXPECT_EQ(left_[0], Expected(7 * 7));
    ASSERT_EQ(Read(5), 5);
    EXPECT_EQ(left_[0], Expected(7 * 10));
    ASSERT_EQ(Read(3), 3);
    EXPECT_EQ(left_[2], Expected(7 * 17));
    wave_.SeekFrame(48);
    ASSERT_EQ(Read(1023), 2);
    EXPECT_EQ(left_[1], Expected(7 * 49));
}

// A seek that would land before the start of the file leaves the position where it
// was; seeks backward and forward still land where asked.
TEST_F(ReadFixture, SeekBeforeTheFileLeavesThePosition) {
    Load(Riff({Fmt16(1), Chunk("data", Ramp(50))}));
    wave_.SeekFrame(20);
    ASSERT_EQ(Read(3), 3);
    EXPECT_EQ(left_[0], Expected(7 * 20));
    // At 2 bytes a frame this is an offset of -4000000000, which doesn't fit in 32 bits. A wrapped
    // product would be 294967296, beyond the end of the file, and the next read would return
    // nothing instead of frames 23 and 24.
    wave_.SeekFrame(-2000000000);
    ASSERT_EQ(Read(2), 2);
    EXPECT_EQ(left_[0], Expected(7 * 23));
    wave_.SeekFrame(5);
    ASSERT_EQ(Read(1), 1);
    EXPECT_EQ(left_[0], Expected(7 * 5));
    wave_.SeekFrame(45);
    ASSERT_EQ(Read(1023), 5);
    EXPECT_EQ(right_[4], Expected(7 * 49));
}

TEST_F(ReadFixture, OddDataSizeCountsWholeFramesOnly) {
    // Seven bytes make one 4-byte frame with 3 bytes over. Chunk adds a pad byte, so the file does
    // hold 8 bytes here, and the read must still stop at one frame because the declared size
    // counts.
    Load(Riff({Fmt16(2), Chunk("data", Bytes{1, 0, 2, 0, 3, 0, 4})}));
    EXPECT_EQ(wave_.FrameCount(), 1);
    EXPECT_EQ(Read(8), 1);
}

TEST(WaveFileRead, NothingIsConvertedWithoutASupportedOpenFile) {
    const std::string path = qvtest::TempDir("wavefile-refused") + "/wide.wav";
    // Block align 8 for 16-bit stereo: a read sized by it would hold twice the frames asked.
    WriteFileBytes(path, Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 8, 16)),
                               Chunk("data", Ramp(2 * 64))}));
    // Room for 80 values against 16 asked, so even a read of twice the frames would land inside
    // the buffers and show up as a changed 9.0.
    std::vector<float> left(80, 9.0f), right(80, 9.0f);
    WaveFile never;
    EXPECT_EQ(never.ReadFrames(left.data(), right.data(), 16), 0);
    WaveFile refused;
    ASSERT_EQ(refused.Open(path.c_str()), 3);
    // Seeking after a refused Open must not make the file readable.
    refused.SeekFrame(0);
    EXPECT_EQ(refused.ReadFrames(left.data(), right.data(), 16), 0);
    for (float v : left) EXPECT_EQ(v, 9.0f);
    for (float v : right) EXPECT_EQ(v, 9.0f);
}

TEST(WaveFileRead, FileBeingPlayedStaysWritableByOthers) {
    const std::string path = qvtest::TempDir("wavefile-share") + "/shared.wav";
    WriteFileBytes(path, Riff({Fmt16(2), Chunk("data", Pcm16({1, 2}))}));
    WaveFile wave;
    ASSERT_EQ(wave.Open(path.c_str()), 0);
    // The in and out modes together need an existing file and don't truncate it. On Windows this
    // open succeeds only if the reader's handle shares write access.
    std::ofstream other(path, std::ios::binary | std::ios::in | std::ios::out);
    EXPECT_TRUE(other.is_open());
}

}  // namespace
