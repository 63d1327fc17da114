// Runs of repeating inputs take a short path through the transport; it must
// give exactly what the sample-by-sample path gives. A gate that alternates
// between two "on" levels never repeats, so it forces the long path for the
// same patch. Both builds run: as shipped and without its AVX2 loops.
#include <filesystem>
#include <fstream>
#include <tuple>

#include "qvtest.h"
#include "soundreel_fixture.h"

namespace srtest {
namespace {

using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

// One patch to be played twice, once by each path. The default file has 10001 frames, so at speed
// 1.0 a run of 6000 samples ends before the file does.
struct SteadyCase {
    const char* name;
    std::map<std::int32_t, PinValue> values;
    std::vector<PinChange> changes;
    WavLayout file = {2, 44100, 10001};
};

// A pulse one sample long at clock 7 and then once per period: with 1500 it comes at 7, 1507, 3007
// and 4507. Between pulses the input repeats, so steady runs are broken off and begun again.
PinValue Every(std::uint32_t period, float level) {
    return PinValue::Samples(Source::Generator([=](std::uint32_t c) { return c % period == 7 ? level : 0.0f; }));
}

std::vector<SteadyCase> Cases() {
    return {
        {"SpeedOne", {}, {}},
        {"PitchBetweenEntriesLooping",
         {{kPitch, Streaming(Volts(5.37))}, {kRepeat, PinValue::Choice(1)}, {kStartAdj, Streaming(0.1f)},
          {kEndAdj, Streaming(0.3f)}},
         {}},
        {"ReverseFilePosLoop",
         {{kPitch, Streaming(Volts(3.3))}, {kRepeat, PinValue::Choice(1)}, {kDirection, PinValue::Choice(1)},
          {kRewindMode, PinValue::Choice(1)}, {kFilePos, Streaming(0.6f)}, {kStartAdj, Streaming(0.2f)}},
         {}},
        {"RewindPulsesOnce", {{kPitch, Streaming(Volts(6.1))}, {kRewind, Every(1500, 1.0f)}}, {}},
        {"FilePosJumpsLooping",
         {{kRepeat, PinValue::Choice(1)}, {kFilePos, PinValue::Samples(Source::Generator([](std::uint32_t c) {
              // The division is between integers, so the value is a staircase: 0 up to clock 699,
              // 0.09 from 700, and 0.72 from 5600 to the end of the run.
              return (c / 700) * 0.09f;
          }))}},
         {}},
        {"DirectionFlips", {{kPitch, Streaming(Volts(5.5))}},
         {PinChange::Value(2000, kDirection, PinValue::Choice(1)),
          PinChange::Value(4000, kDirection, PinValue::Choice(0))}},
        {"HalfRateFile", {}, {}, {2, 22050, 10001}},
        {"ShortFileLooping", {{kRepeat, PinValue::Choice(1)}}, {}, {2, 44100, 3000, 5000}},
        {"TriggerLoop", {{kGateMode, PinValue::Choice(1)}, {kRepeat, PinValue::Choice(1)}, {kEndAdj, Streaming(0.05f)}},
         {}},
        {"EndBoundMoves", {{kEndAdj, StepAt(2500, 1.0f, 0.2f)}, {kPitch, Streaming(Volts(4.4))}}, {}},
        {"MonoReverse", {{kDirection, PinValue::Choice(1)}, {kRewind, Every(3000, 0.5f)}}, {}, {1, 44100, 10001}},
        // A speed with its lowest bit at about 2^-39 far into the file: the
        // positions can no longer be exact sums of whole steps.
        {"SlowFarIntoALongFile",
         {{kRewindMode, PinValue::Choice(1)}, {kFilePos, Streaming(0.9f)}, {kRewind, Every(4000, 1.0f)}},
         {},
         {2, 1, 40001}},
        {"ReverseLoopAcrossWindows",
         {{kPitch, Streaming(Volts(5.8))}, {kRepeat, PinValue::Choice(1)}, {kDirection, PinValue::Choice(1)},
          {kEndAdj, Streaming(0.35f)}},
         {}},
    };
}

class SteadyInputs : public SoundReelTest,
                     public ::testing::WithParamInterface<std::tuple<SteadyCase, qvtest::Build>> {};

// Plays the patch with a constant gate and again with an alternating one, then compares both
// channels and the position at each clock. Neither run is checked against known output, so a fault
// common to both paths would pass here.
TEST_P(SteadyInputs, GiveTheSameOutputsAsChangingOnes) {
    QVTEST_SKIP_UNLESS_RUNNABLE(std::get<1>(GetParam()));
    const SteadyCase& s = std::get<0>(GetParam());
    const auto plugin = qvtest::LoadBuild("soundreel", std::get<1>(GetParam()));
    const std::string file = Wav("f.wav", s.file);
    auto run = [&](PinValue gate) {
        // A copy for each run, so that the gate is the only difference between the two.
        auto values = s.values;
        values[kGate] = std::move(gate);
        auto reel = Start(file, values, 64, 44100.0f, plugin);
        for (const PinChange& change : s.changes) reel->Schedule(change);
        reel->RunFor(6000);
        return reel;
    };
    auto steady = run(Streaming(0.5f));
    auto changing = run(PinValue::Samples(Source::Generator([](std::uint32_t c) { return c % 2 ? 0.6f : 0.5f; })));
    int played = 0;
    // The comparison is exact, with no tolerance: a rounding difference between the paths is a
    // failure.
    for (std::uint32_t c = 0; c < 6000; ++c) {
        ASSERT_EQ(At(*steady, kOutL, c), At(*changing, kOutL, c)) << c;
        ASSERT_EQ(At(*steady, kOutR, c), At(*changing, kOutR, c)) << c;
        ASSERT_EQ(At(*steady, kPosOut, c), At(*changing, kPosOut, c)) << c;
        if (At(*steady, kOutL, c) != 0.0f) ++played;
    }
    // Two silent runs would also be equal, so a minimum of nonzero samples is required.
    EXPECT_GT(played, 1000);
}

INSTANTIATE_TEST_SUITE_P(Patches, SteadyInputs,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::ValuesIn(qvtest::kEveryBuild)),
                         [](const auto& info) {
                             // The suffix for the build keeps the names unique, as each patch
                             // appears once per build.
                             return std::string(std::get<0>(info.param).name) + qvtest::BuildName(std::get<1>(info.param));
                         });

// Positions past 2^24 frames are no longer exact floats, so the speed-1.0
// run writes its position output through double products there. The file
// holds data only around that frame; the rest of it is a hole of zeros.
class FarPositions : public SoundReelTest, public ::testing::WithParamInterface<qvtest::Build> {};

TEST_P(FarPositions, GiveTheSameOutputsAsChangingOnes) {
    QVTEST_SKIP_UNLESS_RUNNABLE(GetParam());
    constexpr std::int64_t kFrames = (std::int64_t{1} << 24) + 4097;  // last frame 2^24 + 4096
    // Data starts 2048 frames before 2^24, ahead of the frame where play lands, and runs to the
    // end of the file: 6145 frames in all.
    constexpr std::int64_t kFirstWritten = (std::int64_t{1} << 24) - 2048;
    const std::string file = dir() + "/far.wav";
    // No samples are passed, only the length they will have: two bytes for each mono frame.
    const std::vector<std::uint8_t> header = WavBytesOf(1, 48000, {}, kFrames * 2);
    WriteBytes(file, header);
    // Growing the file fills it with zeros, so about 32 MB of samples need not be built in memory.
    std::filesystem::resize_file(file, header.size() + static_cast<std::uintmax_t>(kFrames) * 2);
    {
        // Opening for reading as well keeps the contents; a stream opened for output alone would
        // cut the file to nothing. The enclosing block closes it, so the data is written out
        // before the module reads the file.
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(header.size() + kFirstWritten * 2));
        for (std::int64_t k = kFirstWritten; k < kFrames; ++k) {
            const auto v = static_cast<std::uint16_t>(PatternLeft(k));
            // WAV samples are stored low byte first. The unsigned cast above makes the shift work
            // on the plain bits: -2 becomes 0xFFFE and is written as FE, FF.
            const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
            out.write(bytes, 2);
        }
    }
    const auto plugin = qvtest::LoadBuild("soundreel", GetParam());
    // (1 − 2^-12) × (2^24 + 4096) = 2^24 − 1: a whole frame just below 2^24.
    const float jump = 1.0f - 1.0f / 4096.0f;
    // Rewind Mode 1 makes the rising step at clock 1 send play to the File Pos near 2^24 instead
    // of the start. The host rate equals the file's and Pitch keeps its default of 5 V, so the
    // speed is exactly 1.0.
    auto run = [&](qvhost::PinValue gate) {
        std::map<std::int32_t, qvhost::PinValue> values;
        values[kGate] = std::move(gate);
        values[kRewindMode] = qvhost::PinValue::Choice(1);
        values[kFilePos] = Streaming(jump);
        values[kRewind] = StepAt(1, 0.0f, 1.0f);
        auto reel = Start(file, values, 1024, 48000.0f, plugin);
        reel->RunFor(6000);
        return reel;
    };
    auto steady = run(Streaming(0.5f));
    auto changing = run(qvhost::PinValue::Samples(Source::Generator([](std::uint32_t c) { return c % 2 ? 0.6f : 0.5f; })));
    int played = 0;
    for (std::uint32_t c = 0; c < 6000; ++c) {
        ASSERT_EQ(At(*steady, kOutL, c), At(*changing, kOutL, c)) << c;
        ASSERT_EQ(At(*steady, kPosOut, c), At(*changing, kPosOut, c)) << c;
        if (At(*steady, kOutL, c) != 0.0f) ++played;
    }
    // From frame 2^24 − 1 to the last one there are 4098 frames, so more than 4000 nonzero samples
    // show that play did jump there and ran almost to the end.
    EXPECT_GT(played, 4000);
}

INSTANTIATE_TEST_SUITE_P(Builds, FarPositions, ::testing::ValuesIn(qvtest::kEveryBuild),
                         [](const auto& info) { return qvtest::BuildName(info.param); });

}  // namespace
}  // namespace srtest
