// A still input: published at once, then the module winds down and sleeps;
// a callback still pending from streaming publishes once more.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "levelgrab_support.h"

namespace {

using namespace lgtest;
using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

PinValue Still(float volts) { return PinValue::Samples(Source::Constant(volts, PS_ONE_CHANGE)); }

// What Float shows for a still input `volts`: volts × 10 rounded once.
float Published(float volts) { return static_cast<float>(10.0L * volts); }

// Runs up to and including `clock` and reads Float there. The host records a
// member output as held while the module sleeps, so a value published by a
// callback that ends in sleep is read from the member itself.
float FloatAt(qvhost::Instance& instance, uint32_t clock) {
    instance.RunFor(clock + 1 - instance.clock());
    return instance.ReadMember<float>(kFloat);
}

bool ReportedChangeAt(const qvhost::Instance& instance, uint32_t clock) {
    for (const qvhost::LogEntry& e : instance.OutputStatuses(kFloat)) {
        if (static_cast<uint32_t>(e.ptr) == clock && e.value == PS_ONE_CHANGE) return true;
    }
    return false;
}

struct StillCase {
    const char* name;
    int32_t method;
    uint32_t asleep_from;  // the idle function's countdown, by method
};

class LevelGrabStill : public testing::TestWithParam<StillCase> {};

TEST_P(LevelGrabStill, ChangeIsPublishedAtOnceThenItSleeps) {
    const StillCase& c = GetParam();
    auto instance = Make({{kMethod, PinValue::Choice(c.method)}});
    ASSERT_TRUE(instance);
    instance->Schedule(PinChange::Value(100, kVolts, Still(0.035f)));
    instance->RunFor(400);
    const std::vector<float>& out = instance->Output(kFloat);
    ASSERT_EQ(out.size(), 400u);
    EXPECT_EQ(out[99], 0.0f);
    EXPECT_EQ(out[100], Published(0.035f));
    EXPECT_EQ(out[399], Published(0.035f));
    EXPECT_TRUE(ReportedChangeAt(*instance, 100));
    EXPECT_FALSE(instance->SleptAt(c.asleep_from - 1));
    EXPECT_TRUE(instance->SleptAt(c.asleep_from));
    EXPECT_TRUE(instance->asleep());
    EXPECT_TRUE(ScheduledDelays(*instance).empty()) << "no period runs for a still input";
}

// The change at 100 falls in the block 64..127. Start stops at its first
// call; the others count one block (64 samples) first.
INSTANTIATE_TEST_SUITE_P(Methods, LevelGrabStill,
                         testing::Values(StillCase{"Start", kStart, 128}, StillCase{"End", kEnd, 192},
                                         StillCase{"StartEnd", kStartEnd, 192}, StillCase{"All", kAll, 192}),
                         [](const testing::TestParamInfo<StillCase>& info) { return std::string(info.param.name); });

TEST(LevelGrabStill, ThirtyFiveHundredthsReadsThreePointFive) {
    auto instance = Make({});
    ASSERT_TRUE(instance);
    instance->Schedule(PinChange::Value(10, kVolts, Still(0.35f)));
    instance->RunFor(20);
    EXPECT_EQ(instance->Output(kFloat)[10], 3.5f);
    EXPECT_EQ(instance->ReadMember<float>(kFloat), 3.5f);
}

TEST(LevelGrabStill, MethodChangePublishesTheInputAtOnce) {
    auto instance = Make({{kVolts, PinValue::Float(0.35f)}, {kMethod, PinValue::Choice(kStart)}});
    ASSERT_TRUE(instance);
    // A change reported as static counts as still, like a one-time change.
    instance->Schedule(PinChange::Value(300, kVolts, PinValue::Float(0.2f), PS_STATIC));
    instance->Schedule(PinChange::Value(600, kMethod, PinValue::Choice(kAll)));
    instance->RunFor(500);
    // The host feeds a new value without telling the module; the method
    // change reads it.
    instance->SetValue(kVolts, PinValue::Float(0.05f));
    instance->RunFor(200);
    const std::vector<float>& out = instance->Output(kFloat);
    ASSERT_EQ(out.size(), 700u);
    EXPECT_EQ(out[0], 3.5f) << "the initial status event publishes the still input";
    EXPECT_EQ(out[300], Published(0.2f));
    EXPECT_EQ(out[599], Published(0.2f));
    EXPECT_EQ(out[600], Published(0.05f));
    EXPECT_TRUE(ReportedChangeAt(*instance, 600));
    EXPECT_TRUE(instance->asleep());
}

TEST(LevelGrabStill, PendingCallbackPublishesOnceThenSleeps) {
    // Streaming End from 0: callbacks at 64 and 1166. Still at 500.
    auto instance = Make({{kVolts, Ramp()}, {kMethod, PinValue::Choice(kEnd)}});
    ASSERT_TRUE(instance);
    instance->Schedule(PinChange::Value(500, kVolts, Still(0.02f)));
    instance->Schedule(PinChange::Value(1000, kVolts, Still(0.03f)));
    // The idle function tracked 0.03 until it slept; the callback publishes it.
    EXPECT_EQ(FloatAt(*instance, 1166), Published(0.03f));
    instance->RunFor(6000 - instance->clock());
    const std::vector<float>& out = instance->Output(kFloat);
    ASSERT_EQ(out.size(), 6000u);
    EXPECT_EQ(out[500], Published(0.02f));
    EXPECT_EQ(out[1000], Published(0.03f));
    EXPECT_TRUE(instance->SleptAt(576)) << "asleep one block after the change";
    EXPECT_EQ(PeriodEnds(*instance), (std::vector<uint32_t>{64, 1166}));
    EXPECT_TRUE(ReportedChangeAt(*instance, 1166));
    EXPECT_EQ(ScheduledDelays(*instance).size(), 2u) << "the callback at 1166 queues none";
    EXPECT_TRUE(instance->SleptAt(1166));
    EXPECT_TRUE(instance->SleptAt(5999));
}

TEST(LevelGrabStill, PendingStartPublishesTheLastCapturedStart) {
    auto instance = Make({{kVolts, Ramp()}, {kMethod, PinValue::Choice(kStart)}});
    ASSERT_TRUE(instance);
    instance->Schedule(PinChange::Value(500, kVolts, Still(0.02f)));
    EXPECT_EQ(FloatAt(*instance, 1166), static_cast<float>(10.0L * 64 / 65536.0L));
    instance->RunFor(3000 - instance->clock());
    EXPECT_EQ(instance->Output(kFloat)[500], Published(0.02f));
    EXPECT_EQ(PeriodEnds(*instance), (std::vector<uint32_t>{64, 1166}));
    EXPECT_TRUE(instance->asleep());
}

TEST(LevelGrabStill, StillJustBeforeACallbackStillWindsDown) {
    // Still 10 samples before the callback at 1166, less than the idle
    // countdown of one block: the callback must not bring back a capture
    // function, or Start/End would run and publish forever.
    for (int32_t method : {kStartEnd, kStart, kEnd, kAll}) {
        SCOPED_TRACE(method);
        auto instance = Make({{kVolts, Ramp()}, {kMethod, PinValue::Choice(method)}});
        ASSERT_TRUE(instance);
        instance->Schedule(PinChange::Value(1156, kVolts, Still(0.02f)));
        instance->RunFor(12000);
        const std::vector<uint32_t> ends = PeriodEnds(*instance);
        ASSERT_GE(ends.size(), 2u);
        EXPECT_LE(ends.back(), 2268u) << ends.size() << " callbacks";
        EXPECT_TRUE(instance->asleep());
        EXPECT_TRUE(instance->SleptAt(11999));
        EXPECT_EQ(instance->Output(kFloat)[1156], Published(0.02f));
    }
}

TEST(LevelGrabStill, StreamingAgainStartsANewFirstPeriod) {
    auto instance = Make({{kVolts, Ramp()}});
    ASSERT_TRUE(instance);
    instance->Schedule(PinChange::Value(500, kVolts, Still(0.02f)));
    instance->Schedule(PinChange::Value(3000, kVolts, Ramp()));
    instance->RunFor(4200);
    EXPECT_EQ(PeriodEnds(*instance), (std::vector<uint32_t>{64, 1166, 3064, 4166}));
    EXPECT_EQ(instance->Output(kFloat)[3064], static_cast<float>(10.0L * 3063 / 65536.0L));
    EXPECT_TRUE(instance->slept_clocks().back() < 3000u);
}

}  // namespace
