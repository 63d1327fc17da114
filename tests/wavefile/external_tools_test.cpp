// Interchange with independent tools: files made by sox and by Python's wave module
// open here, and files written here open there. Skipped where a tool is missing
// (always in the win32 build, whose tests run under wine).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "WaveFile.h"
#include "qvtest.h"
#include "wav_test_support.h"

using namespace wavtest;

namespace {

// Keeps a path with spaces as one argument on the shell command line. Nothing inside is escaped,
// so the path must hold no character that is special within double quotes.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Raw values of frame i, channel c, a pattern that reaches both ends of the range.
int PatternValue(int i, int c) {
    // The modulus keeps both channels inside the 16-bit range: channel 0 runs -32768, -32671, ...
    // upward and channel 1 runs 32767, 32736, ... downward, wrapping at the ends. The Python
    // script in MadeByPythonWave repeats this formula, so the two must change together.
    return c == 0 ? (i * 97) % 65536 - 32768 : 32767 - (i * 31) % 65536;
}

// Asks for 8 frames more than the file should hold, so a reader that runs past the data returns
// too large a count and fails on the first check. A mono file is expected to give the same value
// on both sides.
void ExpectPattern(WaveFile& wave, int frames, int channels) {
    std::vector<float> left(frames + 8), right(frames + 8);
    ASSERT_EQ(wave.ReadFrames(left.data(), right.data(), frames + 8), frames);
    for (int i = 0; i < frames; ++i) {
        // A 16-bit value divided by 32768 fits a float without rounding, which is why the
        // comparison below is for equality and not for nearness. For example, -32768 gives exactly
        // -1.0.
        const auto l = static_cast<float>(static_cast<long double>(PatternValue(i, 0)) / 32768.0L);
        const auto r = channels == 2
                           ? static_cast<float>(static_cast<long double>(PatternValue(i, 1)) / 32768.0L)
                           : l;
        ASSERT_EQ(left[i], l) << i;
        ASSERT_EQ(right[i], r) << i;
    }
}

// Sample width is not a field, because both makers of foreign files are told to write 16-bit
// samples.
struct ForeignCase {
    int channels;
    int rate;
    int frames;
};

class MadeBySox : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(MadeBySox, OpensWithRateCountAndValues) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox not available";
    const ForeignCase& c = GetParam();
    const std::string dir = qvtest::TempDir("wavefile-soxmade");
    Bytes raw;
    for (int i = 0; i < c.frames; ++i) {
        // Samples are interleaved, frame by frame with channel 0 first. The cast wraps a negative
        // value and Append16 keeps its low 16 bits, so -32768 becomes the bytes 00 80.
        for (int ch = 0; ch < c.channels; ++ch) Append16(raw, static_cast<std::uint32_t>(PatternValue(i, ch)));
    }
    WriteFileBytes(dir + "/in.raw", raw);
    // Raw input has no header, so rate, encoding, width and channel count must all stand before
    // the input name; -L matches the low-byte-first order of Append16. The output type follows
    // from the .wav ending.
    ASSERT_EQ(RunCommand("sox -t raw -r " + std::to_string(c.rate) + " -e signed-integer -b 16 -c " +
                  std::to_string(c.channels) + " -L " + Quoted(dir + "/in.raw") + " " +
                  Quoted(dir + "/out.wav")),
              0);
    WaveFile wave;
    ASSERT_EQ(wave.Open((dir + "/out.wav").c_str()), 0);
    EXPECT_EQ(wave.SampleRate(), static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(wave.FrameCount(), c.frames);
    ExpectPattern(wave, c.frames, c.channels);
}

INSTANTIATE_TEST_SUITE_P(Files, MadeBySox,
                         ::testing::Values(ForeignCase{2, 22050, 3000}, ForeignCase{1, 8000, 2047}));

// Reading and writing differ here: WriteHere produces 24-bit files, but Open refuses them with 3,
// the code it also gives for the unplayable formats in the hand-made files.
TEST(MadeBySoxOther, TwentyFourBitIsRefused) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox not available";
    const std::string path = qvtest::TempDir("wavefile-sox24") + "/s24.wav";
    ASSERT_EQ(RunCommand("sox -n -r 44100 -c 2 -b 24 " + Quoted(path) + " synth 0.01 sine 440"), 0);
    WaveFile wave;
    EXPECT_EQ(wave.Open(path.c_str()), 3);
}

class MadeByPythonWave : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(MadeByPythonWave, OpensWithRateCountAndValues) {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";
    const ForeignCase& c = GetParam();
    const std::string dir = qvtest::TempDir("wavefile-pymade");
    const std::string script = dir + "/make.py";
    std::ostringstream py;
    // Counts and rate are spliced into the script as numbers, while the output path goes in
    // through argv and needs no Python quoting. The join runs over frames outside and channels
    // inside, which gives the same interleaving as the sox test. Packing with '<h' raises an error
    // for a value outside 16 bits, so a broken formula shows up as a nonzero exit status.
    py << "import struct, sys, wave\n"
       << "ch, rate, n = " << c.channels << ", " << c.rate << ", " << c.frames << "\n"
       << "def v(i, c):\n"
       << "    return (i * 97) % 65536 - 32768 if c == 0 else 32767 - (i * 31) % 65536\n"
       << "with wave.open(sys.argv[1], 'wb') as w:\n"
       << "    w.setnchannels(ch); w.setsampwidth(2); w.setframerate(rate)\n"
       << "    w.writeframes(b''.join(struct.pack('<h', v(i, c)) for i in range(n) for c in range(ch)))\n";
    const std::string text = py.str();
    WriteFileBytes(script, Bytes(text.begin(), text.end()));
    ASSERT_EQ(RunCommand("python3 " + Quoted(script) + " " + Quoted(dir + "/out.wav")), 0);
    WaveFile wave;
    ASSERT_EQ(wave.Open((dir + "/out.wav").c_str()), 0);
    EXPECT_EQ(wave.SampleRate(), static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(wave.FrameCount(), c.frames);
    ExpectPattern(wave, c.frames, c.channels);
}

INSTANTIATE_TEST_SUITE_P(Files, MadeByPythonWave,
                         ::testing::Values(ForeignCase{2, 11025, 1500}, ForeignCase{1, 48000, 777}));

// --- files written here, read by the tools

struct WrittenCase {
    // Cases are filled in by position, in this order. The WaveFile constructor takes rate, bits,
    // channels instead, so WriteHere has to reorder them.
    int bits, channels, rate, frames;
};

std::string WriteHere(const std::string& dir, const WrittenCase& c) {
    const std::string path = dir + "/here.wav";
    std::vector<float> left(c.frames), right(c.frames);
    for (int i = 0; i < c.frames; ++i) {
        // Both ramps stay inside -1 to 1: left climbs from -1.0 to 0.99 every 200 frames, right
        // falls from 0.8 to about -0.86 every 150.
        left[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
        right[i] = 0.8f - static_cast<float>(i % 150) / 90.0f;
    }
    WaveFile w(c.rate, c.bits, c.channels, path.c_str());
    // Frames go out in blocks of at most 1024, so a file is built from several calls: 3000 frames
    // are written as 1024, 1024 and 952, and 1025 frames as 1024 and 1.
    for (int at = 0; at < c.frames; at += 1024) {
        const int n = std::min(1024, c.frames - at);
        w.WriteFrames(left.data() + at, right.data() + at, n);
    }
    w.Finalize();
    return path;
}

// Takes everything after the header as sample data, which is right as long as the file ends with
// its last sample. The case of 777 mono frames at 24 bits relies on this: its 2331 bytes must
// match the tool's output with nothing after them.
Bytes DataChunkOf(const std::string& path) {
    const Bytes f = ReadFileBytes(path);
    return Bytes(f.begin() + WaveFile::kHeaderBytes, f.end());
}

// Tools end their output with a line break, which would spoil a comparison with a bare number.
// Leading blanks are kept.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

class ReadBySox : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(ReadBySox, SoxiAgreesAndSamplesMatch) {
    if (!HaveTool("sox") || !HaveTool("soxi")) GTEST_SKIP() << "sox not available";
    const WrittenCase& c = GetParam();
    const std::string dir = qvtest::TempDir("wavefile-soxread");
    const std::string path = WriteHere(dir, c);
    // With -s, soxi reports samples per channel, so the value to expect is the frame count and not
    // frames times channels.
    const std::pair<const char*, int> fields[] = {
        {"-r", c.rate}, {"-c", c.channels}, {"-b", c.bits}, {"-s", c.frames}};
    for (const auto& [flag, expected] : fields) {
        std::string out;
        ASSERT_EQ(RunCommand(std::string("soxi ") + flag + " " + Quoted(path), &out), 0) << flag;
        EXPECT_EQ(Trimmed(out), std::to_string(expected)) << flag;
    }
    // Width and encoding are the same as in the file, so sox has nothing to convert and its raw
    // output must equal the data chunk byte for byte. -L keeps the low-byte-first order of WAV
    // data.
    ASSERT_EQ(RunCommand("sox " + Quoted(path) + " -t raw -e signed-integer -b " + std::to_string(c.bits) +
                  " -L " + Quoted(dir + "/back.raw")),
              0);
    EXPECT_EQ(ReadFileBytes(dir + "/back.raw"), DataChunkOf(path));
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadBySox,
                         ::testing::Values(WrittenCase{16, 2, 44100, 3000}, WrittenCase{16, 1, 48000, 1025},
                                           WrittenCase{24, 2, 44100, 2000}, WrittenCase{24, 1, 96000, 777}));

class ReadByPythonWave : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(ReadByPythonWave, ParametersAndFramesMatch) {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";
    const WrittenCase& c = GetParam();
    const std::string dir = qvtest::TempDir("wavefile-pyread");
    const std::string path = WriteHere(dir, c);
    const std::string script = dir + "/read.py";
    // The script prints the four header values on one line, in the order the test rebuilds below,
    // and stores the frames untouched for a byte comparison.
    const std::string text =
        "import sys, wave\n"
        "with wave.open(sys.argv[1], 'rb') as w:\n"
        "    print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
        "    open(sys.argv[2], 'wb').write(w.readframes(w.getnframes()))\n";
    WriteFileBytes(script, Bytes(text.begin(), text.end()));
    std::string out;
    ASSERT_EQ(RunCommand("python3 " + Quoted(script) + " " + Quoted(path) + " " + Quoted(dir + "/back.raw"), &out), 0);
    // The fixed 2 is the sample width in bytes, so cases added for this test must be 16-bit.
    EXPECT_EQ(Trimmed(out), std::to_string(c.channels) + " 2 " + std::to_string(c.rate) + " " +
                                std::to_string(c.frames));
    EXPECT_EQ(ReadFileBytes(dir + "/back.raw"), DataChunkOf(path));
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadByPythonWave,
                         ::testing::Values(WrittenCase{16, 2, 44100, 3000}, WrittenCase{16, 1, 22050, 1500}));

}  // namespace
