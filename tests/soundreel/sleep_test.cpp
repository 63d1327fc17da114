// Output statuses, the silence watch and sleeping.
#include "soundreel_fixture.h"

namespace srtest {
namespace {

using qvhost::Callbacks;
using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

std::vector<std::int32_t> StatusValues(const qvhost::Instance& reel, std::int32_t pin) {
    std::vector<std::int32_t> values;
    for (const auto& e : reel.OutputStatuses(pin)) values.push_back(e.value);
    return values;
}

TEST_F(SoundReelTest, EveryPinChangeReportsTheOutputsAsStreaming) {
    auto reel = Start(Wav("a.wav", {2, 44100, 500}));
    reel->RunFor(64);
    for (std::int32_t pin : {kOutL, kOutR, kPosOut}) {
        const auto statuses = reel->OutputStatuses(pin);
        ASSERT_EQ(statuses.size(), 11u) << pin;  // one initial event per input and parameter
        for (const auto& e : statuses) {
            EXPECT_EQ(e.value, PS_STREAMING);
            EXPECT_EQ(e.ptr, 0);  // stamped with the clock of the event
        }
    }
}

TEST_F(SoundReelTest, PatchWithoutStreamingInputsSleepsAfterABlockOfSilence) {
    auto reel = Start(Wav("a.wav", {2, 44100, 500}), {{kGate, Steady(0.0f)}});
    reel->RunFor(256);
    // The count passes the block size (64) at sample 64; the call ends at 128.
    const auto sleeps = Callbacks(reel->log(), HC_SLEEP);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0].clock, 64u);
    EXPECT_FALSE(reel->SleptAt(127));
    EXPECT_TRUE(reel->SleptAt(128));
    for (std::int32_t pin : {kOutL, kOutR, kPosOut}) {
        const auto statuses = reel->OutputStatuses(pin);
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back().value, PS_ONE_CHANGE) << pin;
        EXPECT_EQ(statuses.back().ptr, 64) << pin;
    }

    // A gate change wakes it: statuses go back to streaming and the file plays.
    reel->Schedule(PinChange::Value(300, kGate, Steady(Volts(5)), PS_ONE_CHANGE));
    reel->RunFor(1000);
    EXPECT_FALSE(reel->SleptAt(300));
    EXPECT_EQ(reel->OutputStatuses(kOutL).back().value, PS_ONE_CHANGE);  // asleep again after the file
    const auto statuses = StatusValues(*reel, kOutL);
    EXPECT_EQ(statuses[statuses.size() - 2], PS_STREAMING);
    for (std::uint32_t c = 301; c < 800; ++c) {
        ASSERT_EQ(At(*reel, kOutL, c), Level(PatternLeft(c - 301))) << c;
    }
    // 500 frames from clock 300, then more than a block of silence, then sleep.
    EXPECT_EQ(Callbacks(reel->log(), HC_SLEEP).size(), 2u);
    EXPECT_TRUE(reel->SleptAt(1255));
}

TEST_F(SoundReelTest, StreamingGateKeepsTriggerPlaybackAwake) {
    // A clock pulse every 2000 samples triggers and rewinds a 500-frame file.
    auto pulse = [](std::uint32_t c) { return c % 2000 < 10 ? Volts(5) : 0.0f; };
    auto reel = Start(Wav("hit.wav", {2, 44100, 500}),
                      {{kGateMode, PinValue::Choice(1)},
                       {kGate, PinValue::Samples(Source::Generator(pulse))},
                       {kRewind, PinValue::Samples(Source::Generator(pulse))}});
    reel->RunFor(6500);
    EXPECT_TRUE(Callbacks(reel->log(), HC_SLEEP).empty());
    EXPECT_TRUE(reel->slept_clocks().empty());
    for (std::int32_t pin : {kOutL, kOutR, kPosOut}) {
        for (std::int32_t status : StatusValues(*reel, pin)) EXPECT_EQ(status, PS_STREAMING);
    }
    for (std::uint32_t hit : {0u, 2000u, 4000u, 6000u}) {
        // The first fetch of each hit reads from the carried slot.
        for (std::uint32_t c = hit + 1; c < hit + 499; ++c) {
            ASSERT_EQ(At(*reel, kOutL, c), Level(PatternLeft(c - hit - 1))) << c;
        }
        for (std::uint32_t c = hit + 500; c < hit + 1990 && c < 6500; ++c) {
            ASSERT_EQ(At(*reel, kOutL, c), 0.0f) << c;
        }
    }
}

TEST_F(SoundReelTest, SilenceWatchAlsoRunsWhileAnInputStreams) {
    // Off/On with a streaming gate that stays off: silent, but never asleep.
    auto reel = Start(Wav("a.wav", {2, 44100, 500}), {{kGate, Streaming(0.0f)}});
    reel->RunFor(2000);
    EXPECT_TRUE(Callbacks(reel->log(), HC_SLEEP).empty());
    EXPECT_TRUE(reel->slept_clocks().empty());
    // The watch took over during the call in which the count passed a block.
    std::vector<std::uint32_t> switches;
    for (const auto& e : Callbacks(reel->log(), HC_PROCESS_CHANGED)) {
        if (e.phase == qvhost::Phase::kProcess) switches.push_back(e.clock);
    }
    EXPECT_EQ(switches, std::vector<std::uint32_t>{64});
    reel->Schedule(PinChange::Value(2000, kGate, Streaming(Volts(5))));
    reel->RunFor(100);
    EXPECT_EQ(At(*reel, kOutL, 2001), Level(PatternLeft(0)));
}

}  // namespace
}  // namespace srtest
