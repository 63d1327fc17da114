// TapeDeck through the binary interface: gated recording in blocks,
// Record/Stop, file name and format changes, closing mid-recording, files
// that cannot be created, and files that independent readers accept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "WaveFile.h"
#include "qvhost.h"
#include "qvtest.h"

namespace {

namespace fs = std::filesystem;
using qvhost::Instance;
using qvhost::InstanceOptions;
using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

// The values are pin indices, used both for the initial values and for scheduled changes, so their
// order must match the plug-in's pin table.
enum { kGate, kInputL, kInputR, kRecordStop, kWaveFile, kFileFormat };

// What a WAV file holds, read with a parser of the test's own.
struct WavContents {
    // Stays false when the header is not recognised; the other fields except file_bytes are then
    // zero or empty.
    bool ok = false;
    uint32_t riff_size = 0, data_size = 0;
    uint16_t tag = 0, channels = 0, block_align = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<int32_t> samples;  // interleaved
    size_t file_bytes = 0;
};

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian. The top byte is made unsigned before its shift, as 0x80 or more would not fit
    // a signed int. Bytes 44 AC 00 00 give 44100.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// Expects one fixed layout rather than walking the chunks: 140 header bytes, with the data chunk's
// name at 132 and its size at 136. A different header length gives ok == false.
WavContents ReadWav(const std::string& path) {
    WavContents w;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty vector and fails the size test below.
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    w.file_bytes = b.size();
    if (b.size() < 140 || std::memcmp(&b[0], "RIFF", 4) != 0 || std::memcmp(&b[132], "data", 4) != 0) {
        return w;
    }
    w.riff_size = U32(b, 4);
    w.tag = U16(b, 20);
    w.channels = U16(b, 22);
    w.rate = U32(b, 24);
    w.block_align = U16(b, 32);
    w.bits = U16(b, 34);
    w.data_size = U32(b, 136);
    const size_t width = w.bits / 8;
    // Bounded by the real file length as well as the declared size, so a header that promises too
    // much cannot cause a read past the buffer.
    for (size_t at = 140; at + width <= b.size() && at < 140 + w.data_size; at += width) {
        // A 24-bit value is moved to the top of the word and back so that its sign fills the upper
        // byte: FF FF FF reads as -1.
        int32_t v = width == 2 ? static_cast<int16_t>(U16(b, at))
                               : static_cast<int32_t>((b[at] | b[at + 1] << 8 | b[at + 2] << 16) << 8) >> 8;
        w.samples.push_back(v);
    }
    w.ok = true;
    return w;
}

// Round half to even of x × scale, the product formed in single precision.
int32_t Pcm(float x, float scale) {
    // Kept in a float so the product is rounded once to single precision; a double product could
    // fall on the other side of a half.
    const float product = x * scale;
    const double lower = std::floor(static_cast<double>(product));
    const double fraction = product - lower;
    // On an exact half the even neighbour wins: 2.5 gives 2, 3.5 gives 4, and -2.5 has lower -3,
    // which is odd, so it gives -2. There is no clamping, so the product must fit an int32_t.
    double r = fraction > 0.5 ? lower + 1 : fraction < 0.5 ? lower : (std::fmod(lower, 2.0) == 0 ? lower : lower + 1);
    return static_cast<int32_t>(r);
}

// A pure function of the clock, so a test can work out the sample expected at a given frame. The
// two channels differ in shape and level, which exposes swapped channels, and both stay below full
// scale.
float SignalL(uint32_t clock) { return std::sin(clock * 0.01f) * 0.8f; }
float SignalR(uint32_t clock) { return std::cos(clock * 0.013f) * 0.5f; }

class TapeDeck : public testing::Test {
protected:
    // The directory is named after the running test. A plug-in that fails to load ends SetUp
    // fatally, and the test body is then not run.
    void SetUp() override {
        dir_ = qvtest::TempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
        plugin_ = qvtest::LoadPlugin("tapedeck");
        ASSERT_TRUE(plugin_);
    }

    std::string Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }

    // Record chosen, audio streaming, the gate as given.
    std::unique_ptr<Instance> Recorder(const std::string& file, Source gate, int32_t format = 0,
                                       int32_t block = 512) {
        InstanceOptions options;
        options.sample_rate = 44100.0f;
        options.block_size = block;
        options.initial[kGate] = PinValue::Samples(gate);
        options.initial[kInputL] = PinValue::Samples(Source::Generator(SignalL));
        options.initial[kInputR] = PinValue::Samples(Source::Generator(SignalR));
        options.initial[kRecordStop] = PinValue::Choice(1);
        options.initial[kWaveFile] = PinValue::Text(file);
        // Formats 0 and 1 are 16-bit stereo and mono, 2 and 3 are 24-bit stereo and mono.
        options.initial[kFileFormat] = PinValue::Choice(format);
        return qvtest::CreateInstance(plugin_, options);
    }

    // Schedules the change for the present clock and runs one frame so that it is delivered. That
    // frame is not recorded, but it does move the clock on by one.
    static void Stop(Instance& deck) {
        deck.Schedule(PinChange::Value(deck.clock(), kRecordStop, PinValue::Choice(0)));
        deck.RunBlock(1);
    }

    std::string dir_;
    std::shared_ptr<qvhost::Plugin> plugin_;
};

TEST_F(TapeDeck, Writes3000GatedFramesAsTwoFullBlocksAndTheRestAtStop) {
    const std::string file = Path("take.wav");
    auto deck = Recorder(file, Source::Constant(0.5f));
    deck->RunFor(1024);
    // Two host blocks of 512 fill one writer block, and its 4 bytes a frame are already in the
    // file while recording goes on.
    EXPECT_EQ(fs::file_size(file), 140u + 1024 * 4);
    // Brings the total to 3000 frames, which is 2 × 1024 + 952.
    deck->RunFor(1024 + 952);
    EXPECT_EQ(fs::file_size(file), 140u + 2048 * 4);  // 952 frames still waiting
    Stop(*deck);

    const WavContents w = ReadWav(file);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.data_size, 3000u * 4);
    // The RIFF size leaves out its own 8-byte chunk header: 140 + 12000 - 8 = 12132.
    EXPECT_EQ(w.riff_size, 132u + 3000 * 4);
    EXPECT_EQ(w.file_bytes, 140u + 3000 * 4);
    EXPECT_EQ(w.tag, 1);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100u);
    // Fatal, because the loop below indexes up to sample 5999.
    ASSERT_EQ(w.samples.size(), 6000u);
    for (uint32_t k = 0; k < 3000; ++k) {
        ASSERT_EQ(w.samples[2 * k], Pcm(SignalL(k), 32766.0f)) << k;
        ASSERT_EQ(w.samples[2 * k + 1], Pcm(SignalR(k), 32766.0f)) << k;
    }
}

TEST_F(TapeDeck, GateAtZeroThroughoutLeavesAnEmptyFile) {
    const std::string file = Path("empty.wav");
    auto deck = Recorder(file, Source::Constant(0.0f));
    deck->RunFor(4096);
    EXPECT_FALSE(deck->slept_clocks().empty());  // a still gate at 0 lets it sleep
    Stop(*deck);
    const WavContents w = ReadWav(file);
    // Even a take without frames must leave a complete 140-byte header behind.
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.file_bytes, 140u);
    EXPECT_EQ(w.riff_size, 132u);
    EXPECT_EQ(w.data_size, 0u);
}

// A still gate records every frame while above zero and none otherwise;
// NaN is not above zero.
TEST_F(TapeDeck, StillGateRecordsOnlyAboveZero) {
    // The smallest positive float is the delicate case: a comparison that flushed denormals to
    // zero would take it for a shut gate.
    const struct {
        float gate;
        bool open;
    } cases[] = {{1.0f, true},   {std::numeric_limits<float>::denorm_min(), true},
                 {0.0f, false},  {-0.0f, false},
                 {-1.0f, false}, {std::nanf(""), false}};
    for (const auto& c : cases) {
        // The same path serves all the cases, so a take has to replace the one before it: a shut
        // gate must leave no samples where an open one left 4200.
        const std::string file = Path("still-gate.wav");
        // Three host blocks of 700 make 2100 frames, so the writer's 1024-frame boundaries fall
        // inside host blocks and 52 frames are left for Stop.
        auto deck = Recorder(file, Source::Constant(c.gate), 0, 700);
        ASSERT_TRUE(deck);
        deck->RunFor(2100);
        Stop(*deck);
        std::vector<int32_t> expected;
        for (uint32_t clock = 0; c.open && clock < 2100; ++clock) {
            expected.push_back(Pcm(SignalL(clock), 32766.0f));
            expected.push_back(Pcm(SignalR(clock), 32766.0f));
        }
        EXPECT_EQ(ReadWav(file).samples, expected) << "gate " << c.gate;
    }
}

TEST_F(TapeDeck, StreamingGateResumesAfterEveryGap) {
    // Open 0–99, shut 100–1199 (more than a block), open again 1200–1499,
    // shut 1500–1519 inside a block, open from 1520 on.
    auto gate = [](uint32_t c) { return (c < 100 || (c >= 1200 && c < 1500) || c >= 1520) ? 1.0f : 0.0f; };
    const std::string file = Path("gaps.wav");
    // Format 1 is mono and takes the left input, hence the single sample per frame in the expected
    // list. The open frames number 100 + 300 + 480 = 880, less than a writer block.
    auto deck = Recorder(file, Source::Generator(gate), 1);
    deck->RunFor(2000);
    Stop(*deck);
    // Host block 512–1023 lies wholly in the gap, yet a streaming gate must keep the deck awake to
    // notice the reopening.
    EXPECT_TRUE(deck->slept_clocks().empty());

    std::vector<int32_t> expected;
    for (uint32_t c = 0; c < 2000; ++c) {
        if (gate(c) > 0.0f) expected.push_back(Pcm(SignalL(c), 32766.0f));
    }
    const WavContents w = ReadWav(file);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.samples, expected);
}

// A gate open in runs of 1 to 40 frames, closed by zero, -0, negative values
// and NaN, open for the smallest positive value: every open frame is
// recorded, in order, whatever the block size and wherever a run meets a
// block or the writer's 1024-frame boundary.
float ScatteredGate(uint32_t clock) {
    uint32_t run = clock / 8;
    // Unsigned arithmetic wraps, so this scrambles the run number in a repeatable way; the test
    // calls the same function again to build its expectation.
    run = run * 2654435761u ^ run >> 7;
    const uint32_t length = 1 + run % 40;
    // Open for the first half of a period of 2 × length. For clocks 0 to 7 run is 0 and length 1,
    // so the even clocks are open with 1.0 and the odd ones shut with 0.0.
    const bool open = clock % (2 * length) < length;
    // The sizes vary widely while the expected samples ignore them: the gate decides whether a
    // frame is recorded and must not scale it.
    const float openValues[] = {1.0f, 0.5f, std::numeric_limits<float>::denorm_min(), 1e30f};
    const float closedValues[] = {0.0f, -0.0f, -1.0f, std::nanf("")};
    return open ? openValues[run % 4] : closedValues[run % 4];
}

TEST_F(TapeDeck, ScatteredGateRecordsExactlyItsOpenFrames) {
    // 1 and 3 give tiny calls, 64 divides 1024 evenly, 1000 drifts against it and 1024 matches it.
    for (int32_t block : {1, 3, 64, 1000, 1024}) {
        const std::string file = Path("scattered-" + std::to_string(block) + ".wav");
        auto deck = Recorder(file, Source::Generator(ScatteredGate), 2, block);
        ASSERT_TRUE(deck);
        deck->RunFor(5000);
        Stop(*deck);

        std::vector<int32_t> expected;
        for (uint32_t c = 0; c < 5000; ++c) {
            if (ScatteredGate(c) > 0.0f) {
                // The 24-bit formats scale by 8388606, where the 16-bit ones use 32766.
                expected.push_back(Pcm(SignalL(c), 8388606.0f));
                expected.push_back(Pcm(SignalR(c), 8388606.0f));
            }
        }
        const WavContents w = ReadWav(file);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.bits, 24);
        EXPECT_EQ(w.samples, expected) << "block of " << block;
    }
}

// Long open runs in long host blocks, with short gaps that move the runs
// against the writer's 1024-frame blocks: whole blocks taken straight from
// the inputs and blocks gathered across calls alternate.
TEST_F(TapeDeck, LongOpenRunsRecordEveryOpenFrame) {
    auto gate = [](uint32_t c) {
        // Shuts 10 + 1 + 77 + 1 = 89 frames, leaving 11911 open: eleven writer blocks and 647
        // frames that wait for Stop.
        const bool shut =
            (c >= 700 && c < 710) || c == 3000 || (c >= 5123 && c < 5200) || c == 9000;
        return shut ? 0.0f : 1.0f;
    };
    // From exactly one writer block per call to four; 2500 is no multiple of 1024, so the leftover
    // differs from call to call.
    for (int32_t block : {1024, 2048, 2500, 4096}) {
        const std::string file = Path("long-runs-" + std::to_string(block) + ".wav");
        auto deck = Recorder(file, Source::Generator(gate), 0, block);
        ASSERT_TRUE(deck);
        deck->RunFor(12000);
        Stop(*deck);

        std::vector<int32_t> expected;
        for (uint32_t c = 0; c < 12000; ++c) {
            if (gate(c) > 0.0f) {
                expected.push_back(Pcm(SignalL(c), 32766.0f));
                expected.push_back(Pcm(SignalR(c), 32766.0f));
            }
        }
        const WavContents w = ReadWav(file);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.samples, expected) << "block of " << block;
    }
}

TEST_F(TapeDeck, StillGateThatOpensAgainResumesOnItsStatusChange) {
    const std::string file = Path("still.wav");
    auto deck = Recorder(file, Source::Constant(0.0f), 1);
    deck->RunFor(1000);
    // The gate goes from one still value to another without streaming, so this change is the
    // deck's sole notice that recording should resume.
    deck->Schedule(PinChange::Value(1000, kGate, PinValue::Float(0.5f), PS_ONE_CHANGE));
    deck->RunFor(500);
    Stop(*deck);
    std::vector<int32_t> expected;
    // Starts at 1000, not later: the frame at which the change arrives already counts.
    for (uint32_t c = 1000; c < 1500; ++c) expected.push_back(Pcm(SignalL(c), 32766.0f));
    EXPECT_EQ(ReadWav(file).samples, expected);
}

TEST_F(TapeDeck, RecordAgainReplacesTheFile) {
    const std::string file = Path("again.wav");
    auto deck = Recorder(file, Source::Constant(1.0f));
    deck->RunFor(2000);
    Stop(*deck);
    deck->Schedule(PinChange::Value(deck->clock(), kRecordStop, PinValue::Choice(1)));
    // Read after Stop, which used a frame of its own, so the second take starts at clock 2001 and
    // not 2000.
    const uint32_t start = deck->clock();
    deck->RunFor(300);
    Stop(*deck);
    const WavContents w = ReadWav(file);
    // 300 stereo frames; samples left over from the first take of 2000 frames would make this
    // larger.
    ASSERT_EQ(w.samples.size(), 600u);
    EXPECT_EQ(w.samples[0], Pcm(SignalL(start), 32766.0f));
}

TEST_F(TapeDeck, FormatChangeAppliesToTheNextRecording) {
    const std::string file = Path("format.wav");
    auto deck = Recorder(file, Source::Constant(1.0f), 0);
    deck->RunFor(100);
    // Arrives 100 frames into a take. The file stays 16-bit stereo for all 200 frames, since one
    // file cannot mix sample layouts.
    deck->Schedule(PinChange::Value(deck->clock(), kFileFormat, PinValue::Choice(3)));
    deck->RunFor(100);
    Stop(*deck);
    WavContents w = ReadWav(file);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.data_size, 200u * 4);

    deck->Schedule(PinChange::Value(deck->clock(), kRecordStop, PinValue::Choice(1)));
    const uint32_t start = deck->clock();
    deck->RunFor(3);
    Stop(*deck);
    w = ReadWav(file);
    // The tag for the extensible WAV format, in place of the plain PCM tag 1 found in the 16-bit
    // take.
    EXPECT_EQ(w.tag, 0xFFFE);
    EXPECT_EQ(w.bits, 24);
    EXPECT_EQ(w.channels, 1);
    // Three mono frames of 3 bytes.
    EXPECT_EQ(w.data_size, 9u);
    EXPECT_EQ(w.file_bytes, 149u);  // no pad byte after the odd-sized data
    EXPECT_EQ(w.riff_size, 141u);
    EXPECT_EQ(w.samples[0], Pcm(SignalL(start), 8388606.0f));
}

TEST_F(TapeDeck, NewFileNameCompletesTheFirstFileWithItsWaitingFrames) {
    const std::string first = Path("first.wav");
    const std::string second = Path("second.wav");
    auto deck = Recorder(first, Source::Constant(1.0f));
    deck->RunFor(1500);
    // At this point 1024 of the 1500 frames make a full block and 476 are waiting. Those belong to
    // the first file, and frame 1500 opens the second.
    deck->Schedule(PinChange::Value(1500, kWaveFile, PinValue::Text(second)));
    deck->RunFor(700);
    Stop(*deck);
    EXPECT_EQ(ReadWav(first).data_size, 1500u * 4);
    EXPECT_EQ(ReadWav(second).data_size, 700u * 4);
    EXPECT_EQ(ReadWav(second).samples[0], Pcm(SignalL(1500), 32766.0f));
}

TEST_F(TapeDeck, ClosingMidRecordingCompletesTheFile) {
    const std::string file = Path("closed.wav");
    auto deck = Recorder(file, Source::Constant(1.0f));
    deck->RunFor(1234);
    // No Stop comes first, so closing itself has to write the 210 frames beyond the first full
    // block and bring the sizes in the header up to date.
    EXPECT_EQ(deck->Close(), 1);
    const WavContents w = ReadWav(file);
    EXPECT_EQ(w.data_size, 1234u * 4);
    EXPECT_EQ(w.riff_size, 132u + 1234 * 4);
}

TEST_F(TapeDeck, UncreatableFileDropsBlocksAndRetriesSilently) {
    // The parent directory does not exist yet, so creating the file fails until the test makes it.
    const fs::path missing = fs::path(dir_) / "later";
    const std::string file = (missing / "take.wav").string();
    auto deck = Recorder(file, Source::Constant(1.0f));
    deck->RunFor(2048);  // two blocks dropped
    fs::create_directories(missing);
    const uint32_t resumed = 2048;
    // One more full block, enough for a single retry. The frames dropped before it must not turn
    // up in the file.
    deck->RunFor(1024);
    Stop(*deck);
    const WavContents w = ReadWav(file);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.data_size, 1024u * 4);  // from the block of the successful call on
    EXPECT_EQ(w.samples[0], Pcm(SignalL(resumed), 32766.0f));
    // The failed attempts must not show as output status callbacks to the host either.
    EXPECT_TRUE(qvhost::Callbacks(deck->log(), HC_OUTPUT_STATUS).empty());
}

TEST_F(TapeDeck, LoudAndBrokenSamplesSaturate) {
    InstanceOptions options;
    options.block_size = 8;
    // Covers both sides beyond full scale, NaN, exact full scale and infinity. Format 1 below
    // records the left input alone.
    const std::vector<float> left = {1.5f, -1.5f, std::nanf(""), 1.0f, -1.0f, 0.5f, 1e30f, -INFINITY};
    options.initial[kGate] = PinValue::Samples(Source::Constant(1.0f));
    options.initial[kInputL] = PinValue::Samples(Source::Buffer(left));
    options.initial[kInputR] = PinValue::Samples(Source::Buffer(left));
    options.initial[kRecordStop] = PinValue::Choice(1);
    options.initial[kWaveFile] = PinValue::Text(Path("loud.wav"));
    options.initial[kFileFormat] = PinValue::Choice(1);
    auto deck = qvtest::CreateInstance(plugin_, options);
    ASSERT_TRUE(deck);
    deck->RunFor(8);
    deck->Close();
    // Written out by hand because Pcm does not clamp. 1.5 × 32766 = 49149 is cut to 32767, NaN
    // becomes 0, and 1.0 gives 32766, one short of the limit.
    EXPECT_EQ(ReadWav(Path("loud.wav")).samples,
              (std::vector<int32_t>{32767, -32768, 0, 32766, -32766, 16383, 32767, -32768}));
}

TEST_F(TapeDeck, StopWithoutStreamingNeverStartsATake) {
    InstanceOptions options;
    options.initial[kGate] = PinValue::Samples(Source::Constant(1.0f));
    // Still inputs are what sets this apart from Recorder, which streams both: the gate is open
    // and Record chosen, yet no file may appear.
    options.initial[kInputL] = PinValue::Samples(Source::Constant(0.1f));
    options.initial[kInputR] = PinValue::Samples(Source::Constant(0.1f));
    options.initial[kRecordStop] = PinValue::Choice(1);
    options.initial[kWaveFile] = PinValue::Text(Path("never.wav"));
    auto deck = qvtest::CreateInstance(plugin_, options);
    ASSERT_TRUE(deck);
    deck->RunFor(5000);
    deck->Close();
    EXPECT_FALSE(fs::exists(Path("never.wav")));
}

// ---------------------------------------------------------------------------
// Independent readers
// ---------------------------------------------------------------------------

bool Has(const char* tool) {
    // The probe below is written for a POSIX shell, so the Windows build reports no tools and
    // leaves out the checks that need them.
    if (qvtest::IsWin32Build()) return false;
    // An exit status of 0 means the tool was found. A missing tool skips its checks without
    // failing the test.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Collects standard output alone. If the command cannot be started the result is empty, and the
// comparisons that use it then fail.
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        // Output lines longer than the buffer arrive in pieces, which the appending joins again.
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

TEST_F(TapeDeck, FilesOpenInIndependentReaders) {
    struct Case { int32_t format; int bits; int channels; };
    for (const Case c : {Case{0, 16, 2}, Case{1, 16, 1}, Case{2, 24, 2}, Case{3, 24, 1}}) {
        const std::string file = Path("fmt" + std::to_string(c.format) + ".wav");
        auto deck = Recorder(file, Source::Constant(1.0f), c.format);
        // Two full writer blocks and 452 frames that Stop must add, so the readers see a file
        // finished from a partial block.
        deck->RunFor(2500);
        Stop(*deck);

        // Our own reader plays the 16-bit files and refuses the 24-bit ones.
        WaveFile reader;
        const int opened = reader.Open(file.c_str());
        EXPECT_EQ(opened, c.bits == 16 ? WaveFile::kOpenOk : WaveFile::kOpenUnsupportedFormat);
        if (opened == WaveFile::kOpenOk) {
            EXPECT_EQ(reader.FrameCount(), 2500);
            EXPECT_EQ(reader.SampleRate(), 44100u);
        }

        if (Has("soxi")) {
            std::string info;
            // The order fixes the expected text: rate, channels, bits, frames. Format 0 should
            // give 44100, 2, 16 and 2500, one to a line.
            for (const char* flag : {"-r", "-c", "-b", "-s"}) {
                info += Capture(std::string("soxi -V0 ") + flag + " '" + file + "'");
            }
            EXPECT_EQ(info, "44100\n" + std::to_string(c.channels) + "\n" + std::to_string(c.bits) +
                                "\n2500\n")
                << file;
        }
        if (Has("sndfile-info")) {
            const std::string info = Capture("sndfile-info '" + file + "'");
            // The spaces before the colon are part of the match, as the tool pads its labels into
            // a column.
            EXPECT_NE(info.find("Frames      : 2500"), std::string::npos) << info;
            EXPECT_NE(info.find("Channels    : " + std::to_string(c.channels)), std::string::npos) << info;
            EXPECT_NE(info.find("Sample Rate : 44100"), std::string::npos) << info;
        }
        if (c.bits == 16 && Has("python3")) {
            const std::string info = Capture(
                "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\" '" +
                file + "'");
            // The literal 2 is the sample width in bytes, which holds because this branch takes
            // 16-bit files; format 1 should print "1 2 44100 2500".
            EXPECT_EQ(info, std::to_string(c.channels) + " 2 44100 2500\n") << file;
        }
    }
}

}  // namespace
