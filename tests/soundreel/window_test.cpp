// The streaming window as the outputs show it: conversion, refills forward
// and backward, the carried slot, and files shorter than their header says.
#include <cmath>

#include "qvtest.h"
#include "soundreel_fixture.h"

namespace srtest {
namespace {

using qvhost::PinChange;
using qvhost::PinValue;

// Forward play outputs frame ⌊x⌋ − 1 at a whole position x; expected values
// of interpolation are computed in long double from the raw file values.
float Between(std::int16_t low, std::int16_t high, long double f) {
    const long double a = low / 32768.0L;
    const long double b = high / 32768.0L;
    return static_cast<float>(a + (b - a) * f);
}

TEST_F(SoundReelTest, SamplesAreConvertedExactlyAtTheOutputs) {
    const std::vector<std::int16_t> samples = {0x7FFF, -0x8000, 1, -1, 0x4000, -0x4000, 5, 5};
    const std::string path = dir() + "/extremes.wav";
    WriteBytes(path, WavBytesOf(2, 44100, samples));
    auto reel = Start(path);
    reel->RunFor(8);
    // Slot 0 of a fresh window leads, then frame 0, 1, 2 (the last frame is
    // the end bound, which forward play reaches one frame behind).
    EXPECT_EQ(At(*reel, kOutL, 0), 0.0f);
    EXPECT_EQ(At(*reel, kOutR, 0), 0.0f);
    EXPECT_EQ(At(*reel, kOutL, 1), 0.999969482421875f);
    EXPECT_EQ(At(*reel, kOutR, 1), -1.0f);
    EXPECT_EQ(At(*reel, kOutL, 2), 0.000030517578125f);
    EXPECT_EQ(At(*reel, kOutR, 2), -0.000030517578125f);
    EXPECT_EQ(At(*reel, kOutL, 3), 0.5f);
    EXPECT_EQ(At(*reel, kOutR, 3), -0.5f);
}

TEST_F(SoundReelTest, MonoFileFeedsBothOutputs) {
    auto reel = Start(Wav("mono.wav", {1, 44100, 2000}));
    reel->RunFor(2000);
    for (std::uint32_t c = 1; c < 2000; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), Level(PatternLeft(c - 1))) << c;
        ASSERT_EQ(At(*reel, kOutR, c), At(*reel, kOutL, c)) << c;
    }
}

TEST_F(SoundReelTest, ForwardPlayRunsOneFrameBehindAndStaysContinuousAcrossRefills) {
    auto reel = Start(Wav("long.wav", {2, 44100, 3000}));
    reel->RunFor(3000);
    EXPECT_EQ(At(*reel, kOutL, 0), 0.0f);
    // Refills happen at positions 1023 and 2046; slot 0 carries the frame before.
    for (std::uint32_t c = 1; c < 3000; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), Level(PatternLeft(c - 1))) << c;
        ASSERT_EQ(At(*reel, kOutR, c), Level(PatternRight(c - 1))) << c;
        // The position output follows the increment: (c + 1) / last frame.
        ASSERT_NEAR(At(*reel, kPosOut, c), (c + 1) / 2999.0L, 1e-6) << c;
    }
}

TEST_F(SoundReelTest, FractionalForwardPositionsInterpolateTheFrameBefore) {
    // A 22050 Hz file on a 44100 Hz host moves half a frame per sample.
    auto reel = Start(Wav("half.wav", {2, 22050, 3000}));
    reel->RunFor(400);
    for (std::uint32_t c = 2; c < 400; ++c) {
        const long double x = c * 0.5L;
        const auto whole = static_cast<std::int64_t>(x);
        const long double f = x - whole;
        ASSERT_EQ(At(*reel, kOutL, c), Between(PatternLeft(whole - 1), PatternLeft(whole), f)) << c;
        ASSERT_EQ(At(*reel, kOutR, c), Between(PatternRight(whole - 1), PatternRight(whole), f)) << c;
    }
    // Position 0.5 interpolates from the fresh slot 0 (0.0) to frame 0.
    EXPECT_EQ(At(*reel, kOutL, 1), Between(0, PatternLeft(0), 0.5L) );
}

// Gate off until clock 10, a jump of File Pos at clock 1, reverse play.
std::map<std::int32_t, PinValue> ReverseFrom(float filePos) {
    return {{kGate, StepAt(10, 0.0f, Volts(5))},
            {kFilePos, StepAt(1, 0.0f, filePos)},
            {kDirection, PinValue::Choice(1)}};
}

TEST_F(SoundReelTest, BackwardPlayReadsTheRunEndingAtThePosition) {
    // 10001 frames: File Pos 0.5 is frame 5000.
    auto reel = Start(Wav("rev.wav", {2, 44100, 10001}), ReverseFrom(0.5f));
    reel->RunFor(3200);
    EXPECT_EQ(At(*reel, kPosOut, 9), 0.5f);
    // Frames 5000, 4999, … across the refills below 3978 and 2955.
    for (std::uint32_t c = 10; c < 3200; ++c) {
        const std::int64_t frame = 5000 - (c - 10);
        ASSERT_EQ(At(*reel, kOutL, c), Level(PatternLeft(frame))) << c;
        ASSERT_EQ(At(*reel, kOutR, c), Level(PatternRight(frame))) << c;
    }
}

TEST_F(SoundReelTest, BackwardRefillNearTheStartReadsFromFrameZero) {
    // 1025 frames: last frame 1024, so File Pos 100.5 / 1024 is exact.
    auto reel = Start(Wav("near.wav", {2, 44100, 1025}), ReverseFrom(100.5f / 1024.0f));
    reel->RunFor(120);
    for (std::uint32_t c = 10; c < 110; ++c) {
        const std::int64_t frame = 100 - (c - 10);
        ASSERT_EQ(At(*reel, kOutL, c), Between(PatternLeft(frame), PatternLeft(frame + 1), 0.5L)) << c;
        ASSERT_EQ(At(*reel, kOutR, c), Between(PatternRight(frame), PatternRight(frame + 1), 0.5L)) << c;
    }
}

TEST_F(SoundReelTest, JumpInterpolatesFromTheStaleCarriedSlot) {
    auto reel = Start(Wav("jump.wav", {2, 44100, 10001}), {{kFilePos, StepAt(1500, 0.0f, 0.5f)}});
    reel->RunFor(1600);
    // The jump sample is silent and shows the new position.
    EXPECT_EQ(At(*reel, kOutL, 1500), 0.0f);
    EXPECT_EQ(At(*reel, kPosOut, 1500), 0.5f);
    // The window [1023, 2046) left frame 2045 in slot 1023, carried into slot 0.
    EXPECT_EQ(At(*reel, kOutL, 1501), Level(PatternLeft(2045)));
    EXPECT_EQ(At(*reel, kOutR, 1501), Level(PatternRight(2045)));
    for (std::uint32_t c = 1502; c < 1600; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), Level(PatternLeft(5000 + c - 1502))) << c;
    }
}

TEST_F(SoundReelTest, DataChunkLongerThanTheFileShortensTheLength) {
    auto reel = Start(Wav("short.wav", {2, 44100, 3000, 100000}));
    reel->RunFor(5000);
    for (std::uint32_t c = 1; c < 3000; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), Level(PatternLeft(c - 1))) << c;
        ASSERT_NEAR(At(*reel, kPosOut, c), (c + 1) / 99999.0L, 1e-6) << c;
    }
    // The refill at 3000 finds nothing: silence, and the length becomes 3000.
    EXPECT_EQ(At(*reel, kOutL, 3000), 0.0f);
    EXPECT_EQ(At(*reel, kPosOut, 3001), 1.0f);  // clamped to the new last frame
    for (std::uint32_t c = 3000; c < 5000; ++c) {
        ASSERT_TRUE(std::isfinite(At(*reel, kPosOut, c))) << c;
        if (c > 3003) {
            ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
        }
    }
}

TEST_F(SoundReelTest, FileCutShortWhilePlayingStaysSilentAfterAFailedBackwardRefill) {
    // Another program may rewrite the file while it plays: here it shrinks
    // to 100 frames while the window holds frames 5000 to 6022.
    const std::string path = Wav("cut.wav", {2, 44100, 10001});
    auto reel = Start(path, {{kFilePos, StepAt(100, 0.0f, 0.5f)}});
    reel->RunFor(500);
    ASSERT_EQ(At(*reel, kOutL, 499), Level(PatternLeft(5397)));
    WriteBytes(path, WavBytes({2, 44100, 100}));

    // Backward from frame 3000: the refill from frame 1978 finds nothing.
    reel->Schedule(PinChange::Value(500, kDirection, PinValue::Choice(1)));
    reel->Schedule(PinChange::Value(500, kFilePos, Streaming(0.3f)));
    // Then forward again from frame 5500, inside the span the failed refill
    // left between its start and the old window's end.
    reel->Schedule(PinChange::Value(800, kDirection, PinValue::Choice(0)));
    reel->Schedule(PinChange::Value(800, kFilePos, Streaming(0.55f)));
    reel->RunFor(700);
    for (std::uint32_t c = 500; c < 1200; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
        ASSERT_EQ(At(*reel, kOutR, c), 0.0f) << c;
        ASSERT_TRUE(std::isfinite(At(*reel, kPosOut, c))) << c;
    }
}

class ShortenedTo : public SoundReelTest, public ::testing::WithParamInterface<int> {};

TEST_P(ShortenedTo, LengthOfOneFrameOrNoneKeepsFilePosFinite) {
    auto reel = Start(Wav("tiny.wav", {2, 44100, GetParam(), 1000}));
    reel->RunFor(300);
    for (std::uint32_t c = 0; c < 300; ++c) {
        ASSERT_TRUE(std::isfinite(At(*reel, kPosOut, c))) << c;
        ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;  // slot 0 is fresh, nothing else exists
    }
    // Once shortened, every control value maps to frame 0.
    EXPECT_EQ(At(*reel, kPosOut, 299), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Frames, ShortenedTo, ::testing::Values(0, 1));

// A file made by another program plays sample for sample as its data chunk holds.
void ExpectPlaysDataChunk(qvhost::Instance& reel, const std::string& path, int channels) {
    const std::vector<std::int16_t> data = DataSamples(path);
    const std::size_t frames = data.size() / channels;
    ASSERT_GT(frames, 100u);
    reel.RunFor(static_cast<std::uint32_t>(frames));
    for (std::uint32_t c = 1; c < frames; ++c) {
        const std::size_t at = (c - 1) * channels;
        ASSERT_EQ(At(reel, kOutL, c), Level(data[at])) << c;
        ASSERT_EQ(At(reel, kOutR, c), Level(data[at + channels - 1])) << c;
    }
}

TEST_F(SoundReelTest, PlaysAFileWrittenBySox) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not available here";
    const std::string path = dir() + "/sox.wav";
    ASSERT_EQ(RunCommand("sox -n -r 44100 -b 16 -c 2 '" + path +
                         "' synth 0.05 sine 440 sine 660 gain -3 2>/dev/null"), 0);
    auto reel = Start(path);
    ExpectPlaysDataChunk(*reel, path, 2);
}

TEST_F(SoundReelTest, PlaysAMonoFileWrittenByPython) {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not available here";
    const std::string path = dir() + "/py.wav";
    const std::string script =
        "import wave, struct\n"
        "w = wave.open('" + path + "', 'wb')\n"
        "w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)\n"
        "w.writeframes(b''.join(struct.pack('<h', (k * 7919) % 32767 * 2 - 32767) for k in range(3000)))\n"
        "w.close()\n";
    const std::string script_path = dir() + "/make.py";
    WriteBytes(script_path, std::vector<std::uint8_t>(script.begin(), script.end()));
    ASSERT_EQ(RunCommand("python3 '" + script_path + "'"), 0);
    auto reel = Start(path);
    ExpectPlaysDataChunk(*reel, path, 1);
    // The script wrote the same pattern as the tests' own files.
    EXPECT_EQ(At(*reel, kOutL, 2000), Level(PatternLeft(1999)));
}

}  // namespace
}  // namespace srtest
