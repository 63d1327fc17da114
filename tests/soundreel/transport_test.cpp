// The transport through the position output: pitch law, rate, bounds,
// rewind, jumps, gate modes, repeat, direction and file changes.
#include <cmath>

#include "soundreel_fixture.h"

namespace srtest {
namespace {

using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

// 65537 frames: the last frame is 2^16, so the position output is the
// position times 2^-16, exact for the positions used here.
constexpr std::int64_t kFrames = 65537;
constexpr long double kLast = 65536.0L;

class TransportTest : public SoundReelTest {
protected:
    std::string File(std::uint32_t rate = 44100) {
        return Wav("t" + std::to_string(rate) + ".wav", {2, rate, kFrames});
    }
};

// Speed of the table law for a Pitch sample value, from the description:
// entry i = 2^(10 (i/256 - 1) - 5) stored as float, linear in between.
long double ExpectedSpeed(float pitch) {
    // Pitch -1 to 1 maps to x = 0 to 512. At 0.5, x = 384 and the entry is 2^(10 × 0.5 − 5) = 1;
    // at 0, x = 256 gives 2^-5 = 0.03125.
    const float x = static_cast<float>((static_cast<double>(pitch) + 1.0) * 256.0);
    // The cast truncates towards zero, so x between -1 and 0 still gives k = 0 with a negative f,
    // which extends the line through entries 0 and 1 downwards. The BelowMinusTen case relies on
    // this: its x is about -0.51.
    const int k = static_cast<int>(x);
    const long double f = x - static_cast<long double>(k);
    auto entry = [](int i) {
        return static_cast<long double>(static_cast<float>(std::pow(2.0L, 10.0L * (i / 256.0L - 1.0L) - 5.0L)));
    };
    return entry(k) + (entry(k + 1) - entry(k)) * f;
}

// The speed the position output shows after `samples` playing samples from 0.
long double MeasuredSpeed(const qvhost::Instance& reel, std::uint32_t samples) {
    // Sample n − 1 already includes its own step, so it shows n steps. At speed 0.03125, 400
    // samples show 12.5 frames. This holds only for samples above 0 and a run without jumps or
    // bounds.
    return At(reel, kPosOut, samples - 1) * kLast / samples;
}

struct PitchCase {
    const char* name;
    double volts;
    long double speed;  // 0: take the table law
    // Set for speeds that are powers of two: their multiples up to 400 fit a float without
    // rounding, so every sample can be compared for equality.
    bool exact;
};

class PitchLaw : public TransportTest, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(PitchLaw, SpeedFollowsTheTable) {
    const PitchCase& p = GetParam();
    auto reel = Start(File(), {{kPitch, Streaming(Volts(p.volts))}});
    reel->RunFor(400);
    const long double expected = p.speed != 0 ? p.speed : ExpectedSpeed(Volts(p.volts));
    if (p.speed != 0) {
        EXPECT_EQ(ExpectedSpeed(Volts(p.volts)), p.speed);  // the law agrees
    }
    if (p.exact) {
        for (std::uint32_t c = 0; c < 400; ++c) {
            ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((c + 1) * expected / kLast)) << c;
        }
    } else {
        // Only the average over the run is compared here. At 7.3 V, the fastest case, play covers
        // about 2000 frames and stays far from the last one.
        EXPECT_NEAR(MeasuredSpeed(*reel, 400), expected, expected * 1e-6L);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Volts, PitchLaw,
    ::testing::Values(PitchCase{"FiveVolts", 5, 1.0L, true}, PitchCase{"ZeroVolts", 0, 0.03125L, true},
                      PitchCase{"MinusTen", -10, 0.000030517578125L, true},
                      PitchCase{"SixVolts", 6, 0, false}, PitchCase{"FourVolts", 4, 0, false},
                      PitchCase{"SevenPointThree", 7.3, 0, false},
                      PitchCase{"BelowMinusTen", -10.02, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, SixAndFourVoltsAreLinearBetweenEntries) {
    // x = 409.6 lies between entries 409 and 410. The chord of a convex curve runs above the
    // curve, so 6 V gives 2.00018 rather than 2, and 4 V lands above 0.5 for the same reason.
    EXPECT_NEAR(ExpectedSpeed(Volts(6)), 2.00018L, 1e-5L);
    EXPECT_NEAR(ExpectedSpeed(Volts(4)), 0.50004L, 1e-5L);
}

class PitchOffTable : public TransportTest, public ::testing::WithParamInterface<float> {};

// The whole run is one straight line at the 0 V speed, so even a single step at another speed
// after clock 200 would shift all later samples and fail.
TEST_P(PitchOffTable, KeepsThePreviousSpeed) {
    // 0 V until clock 200, then a value off the table.
    auto reel = Start(File(), {{kPitch, StepAt(200, Volts(0), GetParam())}});
    reel->RunFor(400);
    for (std::uint32_t c = 0; c < 400; ++c) {
        ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((c + 1) * 0.03125L / kLast)) << c;
    }
}

// 10 V gives x = 512 and -10.04 V gives x near -1.02, both just off the table, while -10.02 V in
// PitchLaw is still on it. NaN, the infinities and 3.0e38 have no index that fits an int.
INSTANTIATE_TEST_SUITE_P(Values, PitchOffTable,
                         ::testing::Values(Volts(10), Volts(10.5), Volts(-10.04), Volts(-20),
                                           std::nanf(""), INFINITY, -INFINITY, 3.0e38f));

struct RateCase {
    std::uint32_t file_rate;
    float host_rate;
    long double speed;
};

class RateRatio : public TransportTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateRatio, FileRateOverHostRateScalesTheSpeed) {
    const RateCase& r = GetParam();
    auto reel = Start(File(r.file_rate), {}, 64, r.host_rate);
    reel->RunFor(300);
    for (std::uint32_t c = 0; c < 300; ++c) {
        ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((c + 1) * r.speed / kLast)) << c;
    }
}

// The rows without a usable host rate take a 22050 Hz file on purpose: falling back to a 44100 Hz
// host would give 0.5 and fail, so only a speed of 1 passes.
INSTANTIATE_TEST_SUITE_P(Rates, RateRatio,
                         ::testing::Values(RateCase{22050, 44100.0f, 0.5L}, RateCase{88200, 44100.0f, 2.0L},
                                           RateCase{44100, 88200.0f, 0.5L},
                                           // No usable host rate: one frame per sample.
                                           RateCase{22050, 0.0f, 1.0L}, RateCase{22050, NAN, 1.0L},
                                           RateCase{22050, -44100.0f, 1.0L},
                                           RateCase{22050, 1.0e-30f, 1.0L}));

// Start Adj 0.25 and End Adj 0.25 + 1/64: bounds 16384 and 17408.
constexpr float kStartLevel = 0.25f;
constexpr float kEndLevel = 0.265625f;
constexpr long double kStartBound = 16384.0L;
constexpr long double kEndBound = 17408.0L;

// emplace keeps an entry that is already there, so a caller's own Start Adj or End Adj in extra
// wins over the levels set here.
std::map<std::int32_t, PinValue> Bounded(std::map<std::int32_t, PinValue> extra = {}) {
    extra.emplace(kStartAdj, Streaming(kStartLevel));
    extra.emplace(kEndAdj, Streaming(kEndLevel));
    return extra;
}

// Off/On, no repeat, Full: play runs to the end bound and stops there
// cleanly with the gate still held.
TEST_F(TransportTest, GateOnceStopsCleanlyAtTheEndBound) {
    auto reel = Start(File(), Bounded());
    reel->RunFor(4000);
    // Clock 0 moves the position onto the start bound, silently.
    EXPECT_EQ(At(*reel, kOutL, 0), 0.0f);
    EXPECT_EQ(At(*reel, kPosOut, 0), 0.25f);
    // The sound runs one frame behind the position, so clock 2 gives frame 16384 and clock 1025
    // gives 17407. The frame at the end bound itself, 17408, is not heard.
    for (std::uint32_t c = 2; c <= 1025; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), Level(PatternLeft(16384 + c - 2))) << c;
    }
    for (std::uint32_t c = 1026; c < 4000; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
        ASSERT_EQ(At(*reel, kOutR, c), 0.0f) << c;
        ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>(kEndBound / kLast)) << c;
    }
}

TEST_F(TransportTest, GateOnceReverseStopsCleanlyAtTheStartBound) {
    auto reel = Start(File(), Bounded({{kDirection, PinValue::Choice(1)},
                                       {kRewind, StepAt(10, 0.0f, 1.0f)}}));
    reel->RunFor(4000);
    // The rewind at clock 10 goes to the end bound; play runs down to the start.
    for (std::uint32_t c = 10; c <= 1034; ++c) {
        // Clock 1034 still plays the frame at the start bound and then steps, so its output shows
        // 16383, one frame outside. Clock 1035 puts the position back on 16384 and is silent.
        ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((kEndBound - (c - 9)) / kLast)) << c;
        ASSERT_NE(At(*reel, kOutL, c), 0.0f) << c;
    }
    for (std::uint32_t c = 1035; c < 4000; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
        ASSERT_EQ(At(*reel, kPosOut, c), 0.25f) << c;
    }
}

struct ResumeCase {
    const char* name;
    std::int32_t pin;
    PinValue value;         // applied at clock 3000, after the stop
    std::uint32_t silent;   // samples before play resumes
    long double position;   // where play resumes
};

class StoppedAtBound : public TransportTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(StoppedAtBound, PlaysAgainWhenThePositionIsPutBackInside) {
    const ResumeCase& r = GetParam();
    auto reel = Start(File(), Bounded());
    reel->RunFor(3000);
    // Clocks keep counting across RunFor calls, so this change falls on the first sample of the
    // second run.
    reel->Schedule(PinChange::Value(3000, r.pin, r.value));
    reel->RunFor(100);
    for (std::uint32_t c = 3000; c < 3000 + r.silent; ++c) ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
    const std::uint32_t resumed = 3000 + r.silent;
    // The first playing sample starts at r.position and its output is already one step further.
    // File Pos 0.255 is frame 16711.68, inside the bounds, and costs one silent jump sample; a
    // rewind or a raised end plays at once.
    EXPECT_EQ(At(*reel, kPosOut, resumed), static_cast<float>((r.position + 1) / kLast));
    EXPECT_EQ(At(*reel, kPosOut, resumed + 50), static_cast<float>((r.position + 51) / kLast));
    EXPECT_NE(At(*reel, kOutL, resumed + 1), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StoppedAtBound,
    ::testing::Values(ResumeCase{"Rewind", kRewind, Streaming(1.0f), 0, kStartBound},
                      ResumeCase{"FilePos", kFilePos, Streaming(0.255f), 1, 0.255f * 65536.0L},
                      ResumeCase{"EndRaised", kEndAdj, Streaming(0.5f), 0, kEndBound}),
    [](const auto& info) { return std::string(info.param.name); });

// The end bound wins when the bounds cross. The output can be compared with the End Adj level
// itself because scaling a float by 65536 and back changes only its exponent.
TEST_F(TransportTest, StartBeyondEndNeverPlaysAndRestsAtTheEnd) {
    auto reel = Start(File(), {{kStartAdj, Streaming(Volts(6))}, {kEndAdj, Streaming(Volts(4))}});
    reel->RunFor(500);
    for (std::uint32_t c = 0; c < 500; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
        ASSERT_EQ(At(*reel, kPosOut, c), Volts(4)) << c;
    }
}

struct RewindCase {
    const char* name;
    std::map<std::int32_t, PinValue> values;  // rewind pulse at clock 500
    long double position;                     // position the rewind sample plays at
};

class Rewind : public TransportTest, public ::testing::WithParamInterface<RewindCase> {};

TEST_P(Rewind, JumpsToTheModeTarget) {
    auto values = GetParam().values;
    // The pulse lasts one clock, so there is a single rewind. Unlike a File Pos change it costs no
    // silent sample: clock 500 already shows the target plus one step.
    values[kRewind] = PinValue::Samples(Source::Generator([](std::uint32_t c) { return c == 500 ? 0.5f : 0.0f; }));
    auto reel = Start(File(), values);
    reel->RunFor(600);
    // The mere presence of kDirection means reverse here, so a forward case has to leave it out.
    const long double step = values.count(kDirection) ? -1.0L : 1.0L;
    EXPECT_EQ(At(*reel, kPosOut, 500), static_cast<float>((GetParam().position + step) / kLast));
    EXPECT_NE(At(*reel, kOutL, 501), 0.0f);
}

// In the second case Start Adj rises only at clock 400, so the rewind has to use the bound in
// force at clock 500, 0.0625 × 65536 = 4096. In reverse the target is 65536 and clock 500 shows
// 65535.
INSTANTIATE_TEST_SUITE_P(
    Modes, Rewind,
    ::testing::Values(RewindCase{"FullForwardToStart", {}, 0.0L},
                      RewindCase{"FullForwardToStartBound", {{kStartAdj, StepAt(400, 0.0f, 0.0625f)}}, 4096.0L},
                      RewindCase{"FullReverseToEnd", {{kDirection, PinValue::Choice(1)}}, kLast},
                      RewindCase{"FilePosMode",
                                 {{kRewindMode, PinValue::Choice(1)}, {kFilePos, Streaming(0.25f)}},
                                 kStartBound}),
    [](const auto& info) { return std::string(info.param.name); });

// In this mode the rewind target is not pulled back to the end bound. The position rests at File
// Pos, outside the bounds, and play stays silent there, whereas crossed bounds in
// StartBeyondEndNeverPlaysAndRestsAtTheEnd leave it on the end.
TEST_F(TransportTest, FilePosRewindBeyondTheEndBoundStaysSilent) {
    auto reel = Start(File(), {{kRewindMode, PinValue::Choice(1)},
                               {kFilePos, Streaming(Volts(7))},
                               {kEndAdj, Streaming(Volts(5))},
                               {kRewind, StepAt(100, 0.0f, 1.0f)}});
    reel->RunFor(600);
    for (std::uint32_t c = 1; c < 600; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
    }
    EXPECT_EQ(At(*reel, kPosOut, 599), static_cast<float>(Volts(7) * 65536.0L / kLast));
}

TEST_F(TransportTest, FilePosChangeIsOneSilentJump) {
    auto reel = Start(File(), {{kFilePos, StepAt(500, 0.0f, 0.5f)}});
    reel->RunFor(600);
    EXPECT_NE(At(*reel, kOutL, 499), 0.0f);
    EXPECT_EQ(At(*reel, kOutL, 500), 0.0f);
    EXPECT_EQ(At(*reel, kOutR, 500), 0.0f);
    EXPECT_EQ(At(*reel, kPosOut, 500), 0.5f);
    for (std::uint32_t c = 501; c < 600; ++c) {
        // The jump sample takes no step, so clock 501 is the first to move and shows 32769. Its
        // sound still comes from the carried slot, which is why frame 32768 is expected at clock
        // 502.
        ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((32768 + c - 500) / kLast)) << c;
    }
    EXPECT_EQ(At(*reel, kOutL, 502), Level(PatternLeft(32768)));
}

TEST_F(TransportTest, FilePosChangingEverySampleKeepsTheModuleSilent) {
    // The fall from 0.099 to 0 at every multiple of 100 is a change as well, so no clock after 0
    // has a steady File Pos.
    auto reel = Start(File(), {{kFilePos, PinValue::Samples(Source::Generator(
                                              [](std::uint32_t c) { return (c % 100) / 1000.0f; }))}});
    reel->RunFor(300);
    for (std::uint32_t c = 0; c < 300; ++c) ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
}

PinValue Pulse(std::uint32_t from, std::uint32_t to, float level) {
    return PinValue::Samples(Source::Generator([=](std::uint32_t c) { return c >= from && c < to ? level : 0.0f; }));
}

TEST_F(TransportTest, TriggerOncePlaysToTheEndBoundOnANegativeEdge) {
    auto reel = Start(File(), {{kGateMode, PinValue::Choice(1)},
                               {kEndAdj, Streaming(1.0f / 64)},
                               {kGate, Pulse(100, 110, -1.0f)}});
    reel->RunFor(3000);
    for (std::uint32_t c = 0; c < 100; ++c) ASSERT_EQ(At(*reel, kPosOut, c), 0.0f) << c;
    // The gate is back at 0 from clock 110, yet play goes on to the bound at 1024. Clock 1124
    // shows 1025, one step past it, before clock 1125 settles on 1024.
    for (std::uint32_t c = 100; c <= 1124; ++c) {
        ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((c - 99) / kLast)) << c;
    }
    for (std::uint32_t c = 1125; c < 3000; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
        ASSERT_EQ(At(*reel, kPosOut, c), 1.0f / 64) << c;
    }
}

// The level that fires a trigger in the test above does not open the gate here: a trigger edge may
// be negative, but Off/On play needs a positive gate.
TEST_F(TransportTest, NegativeGateDoesNotPlayInOffOnMode) {
    auto reel = Start(File(), {{kGate, Streaming(-1.0f)}});
    reel->RunFor(300);
    for (std::uint32_t c = 0; c < 300; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
        ASSERT_EQ(At(*reel, kPosOut, c), 0.0f) << c;
    }
}

// The jump ends a trigger run and leaves the position on 32768 without a step. With a held gate,
// as in FilePosChangeIsOneSilentJump, play goes on from there.
TEST_F(TransportTest, FilePosJumpStopsTriggerOnceUntilTheNextTrigger) {
    auto reel = Start(File(), {{kGateMode, PinValue::Choice(1)},
                               {kGate, Pulse(0, 5, 0.5f)},
                               {kFilePos, StepAt(300, 0.0f, 0.5f)}});
    reel->RunFor(600);
    EXPECT_NE(At(*reel, kOutL, 299), 0.0f);
    for (std::uint32_t c = 300; c < 600; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
        ASSERT_EQ(At(*reel, kPosOut, c), 0.5f) << c;
    }
}

struct LoopCase {
    const char* name;
    std::int32_t gate_mode;
};

class RepeatWrap : public TransportTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(RepeatWrap, LoopsTheBoundsWithoutASilentSample) {
    // Bounds 64 and 72 arrive at clock 100, inside the window filled from 0.
    const bool trigger = GetParam().gate_mode == 1;
    auto reel = Start(File(), {{kRepeat, PinValue::Choice(1)},
                               {kGateMode, PinValue::Choice(GetParam().gate_mode)},
                               {kGate, trigger ? Pulse(0, 3, 0.5f) : Streaming(0.5f)},
                               {kStartAdj, StepAt(100, 0.0f, 64.0f / 65536)},
                               {kEndAdj, StepAt(100, 1.0f, 72.0f / 65536)}});
    reel->RunFor(500);
    // Frames 64 … 71 play, one frame behind: 63 … 70, then again.
    for (std::uint32_t c = 102; c < 500; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), Level(PatternLeft(63 + (c - 102) % 8))) << c;
        // The step from 71 reaches the end bound and wraps within the same sample: clock 108 shows
        // 71 and clock 109 shows 64, so 72 never appears.
        ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((64 + (c - 101) % 8) / kLast)) << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RepeatWrap,
                         ::testing::Values(LoopCase{"GateLoop", 0}, LoopCase{"TriggerLoop", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, RepeatInFilePosModeWrapsToFilePos) {
    auto reel = Start(File(), {{kRepeat, PinValue::Choice(1)},
                               {kRewindMode, PinValue::Choice(1)},
                               {kFilePos, Streaming(0.25f)},
                               {kEndAdj, Streaming(kEndLevel)}});
    reel->RunFor(3000);
    // Clock 0 jumps to 16384; 1024 frames up to the end bound, then back.
    for (std::uint32_t c = 1; c < 3000; ++c) {
        // Start Adj is not set, so the wrap target 16384 can only come from File Pos. Clock 1023
        // shows 17407 and clock 1024 shows 16384.
        ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((kStartBound + c % 1024) / kLast)) << c;
    }
}

TEST_F(TransportTest, DirectionFlipKeepsThePositionAndReversesTheSpeed) {
    auto reel = Start(File());
    reel->Schedule(PinChange::Value(300, kDirection, PinValue::Choice(1)));
    reel->Schedule(PinChange::Value(500, kDirection, PinValue::Choice(0)));
    reel->RunFor(700);
    for (std::uint32_t c = 0; c < 300; ++c) ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((c + 1) / kLast));
    // A flip takes effect on its own clock: clock 299 shows 300 and clock 300 shows 299; clock 499
    // shows 100 and clock 500 shows 101.
    for (std::uint32_t c = 300; c < 500; ++c) ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((599 - c) / kLast));
    for (std::uint32_t c = 500; c < 700; ++c) ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((c - 399) / kLast));
}

TEST_F(TransportTest, GateModeSwitchKeepsTheTriggerFlag) {
    auto reel = Start(File(), {{kGateMode, PinValue::Choice(1)}, {kGate, Pulse(0, 5, 0.5f)}});
    // The gate is 0 from clock 5, so only the trigger flag keeps play running. If turning Repeat
    // on cleared it, the position would stop at clock 200.
    reel->Schedule(PinChange::Value(200, kRepeat, PinValue::Choice(1)));
    reel->RunFor(400);
    for (std::uint32_t c = 0; c < 400; ++c) ASSERT_EQ(At(*reel, kPosOut, c), static_cast<float>((c + 1) / kLast));
}

TEST_F(TransportTest, FileChangeWhilePlayingContinuesFromTheStartOfTheNewFile) {
    const std::string first = Wav("first.wav", {2, 44100, 3000});
    const std::string second = Wav("second.wav", {1, 44100, 3000});
    auto reel = Start(first);
    reel->Schedule(PinChange::Value(1500, kFile, PinValue::Text(second)));
    reel->RunFor(1700);
    EXPECT_EQ(At(*reel, kOutL, 1499), Level(PatternLeft(1498)));
    // The first fetch of the new file interpolates from the carried slot.
    EXPECT_EQ(At(*reel, kOutL, 1500), Level(PatternLeft(2045)));
    // Frame 2045 is the last one of the old window [1023, 2046) and still has two channels, so
    // right differs from left on this sample although the new file is mono.
    EXPECT_EQ(At(*reel, kOutR, 1500), Level(PatternRight(2045)));
    EXPECT_FLOAT_EQ(At(*reel, kPosOut, 1500), static_cast<float>(1.0L / 2999));
    for (std::uint32_t c = 1501; c < 1700; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), Level(PatternLeft(c - 1501))) << c;
        ASSERT_EQ(At(*reel, kOutR, c), At(*reel, kOutL, c)) << c;
    }
}

// A held gate carries play into the new file, as in the test above. A trigger run ends with its
// file, and the gate has no further rising edge after clock 0 to start another.
TEST_F(TransportTest, FileChangeInTriggerModeWaitsForANewTrigger) {
    const std::string first = Wav("first.wav", {2, 44100, 3000});
    const std::string second = Wav("second.wav", {2, 44100, 3000});
    auto reel = Start(first, {{kGateMode, PinValue::Choice(1)}, {kGate, Pulse(0, 5, 0.5f)}});
    reel->Schedule(PinChange::Value(1000, kFile, PinValue::Text(second)));
    reel->RunFor(1200);
    EXPECT_NE(At(*reel, kOutL, 999), 0.0f);
    for (std::uint32_t c = 1000; c < 1200; ++c) ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
}

TEST_F(TransportTest, MissingOrUnsupportedFileIsSilentWithPositionZero) {
    const std::string eight_bit = dir() + "/eight.wav";
    std::vector<std::uint8_t> bytes = WavBytesOf(1, 44100, std::vector<std::int16_t>(100, 1000));
    // Offset 34 is 12 bytes of RIFF header, 8 of chunk header and 14 into the fmt data. The high
    // byte is already 0, so the field reads 8, while the samples stay at 1000 and would be heard
    // if the file were accepted.
    bytes[34] = 8;  // bits per sample
    WriteBytes(eight_bit, bytes);
    for (const std::string& name : {dir() + "/missing.wav", eight_bit, std::string()}) {
        auto reel = Start(name);
        reel->RunFor(200);
        for (std::uint32_t c = 0; c < 200; ++c) {
            ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << name;
            ASSERT_EQ(At(*reel, kPosOut, c), 0.0f) << name;
        }
    }
}

}  // namespace
}  // namespace srtest
