// The four methods against a streaming input, per period, and switching
// methods while the input streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "levelgrab_support.h"

namespace {

using namespace lgtest;
using qvhost::PinChange;
using qvhost::PinValue;

// Period ends at 44100 Hz and 40 Hz with a block of 64.
const std::vector<uint32_t> kEnds = {64, 1166, 2268, 3370};

// Volts × 10 of the ramp sample at `clock`, formed in long double.
float Volts10(uint32_t clock) { return static_cast<float>(10.0L * clock / 65536.0L); }

// The mean of the ramp over [from, to) × 10.
float MeanVolts10(uint32_t from, uint32_t to) {
    long double sum = 0.0L;
    for (uint32_t c = from; c < to; ++c) sum += c;
    return static_cast<float>(10.0L * sum / 65536.0L / (to - from));
}

float Expected(int32_t method, uint32_t from, uint32_t to) {
    switch (method) {
    case kStart: return Volts10(from);
    case kEnd: return Volts10(to - 1);
    case kStartEnd: return static_cast<float>(5.0L * (from + (to - 1)) / 65536.0L);
    default: return MeanVolts10(from, to);
    }
}

class LevelGrabMethod : public testing::TestWithParam<int32_t> {};

// Start publishes the first sample at or after the previous boundary, End
// the last one before this boundary; Start/End their mean, All the mean of
// every sample since the previous callback.
TEST_P(LevelGrabMethod, PublishesEachPeriodFromItsSamples) {
    const int32_t method = GetParam();
    auto instance = Make({{kVolts, Ramp()}, {kMethod, PinValue::Choice(method)}});
    ASSERT_TRUE(instance);
    instance->RunFor(3500);
    ASSERT_EQ(PeriodEnds(*instance), kEnds);
    const std::vector<float>& out = instance->Output(kFloat);
    ASSERT_EQ(out.size(), 3500u);
    EXPECT_EQ(out[63], 0.0f) << "nothing published before the first period ends";
    uint32_t from = 0;
    for (uint32_t end : kEnds) {
        SCOPED_TRACE(end);
        if (method == kAll) {
            EXPECT_FLOAT_EQ(out[end], Expected(method, from, end));
        } else {
            EXPECT_EQ(out[end], Expected(method, from, end));
        }
        EXPECT_EQ(out[end - 1], end == kEnds[0] ? 0.0f : out[from]) << "held until the period ends";
        from = end;
    }
}

std::string MethodName(const testing::TestParamInfo<int32_t>& info) {
    const char* names[] = {"Start", "End", "StartEnd", "All"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Methods, LevelGrabMethod, testing::Values(kStart, kEnd, kStartEnd, kAll), MethodName);

TEST(LevelGrabMethod, StartEndOfPointOneAndPointThreeIsTwo) {
    std::vector<float> volts(64, 0.2f);
    volts.front() = 0.1f;
    volts.back() = 0.3f;
    auto instance = Make({{kVolts, PinValue::Samples(qvhost::Source::Buffer(volts))},
                          {kMethod, PinValue::Choice(kStartEnd)}});
    ASSERT_TRUE(instance);
    instance->RunFor(100);
    EXPECT_EQ(instance->Output(kFloat)[64], 2.0f);
}

struct SwitchCase {
    const char* name;
    int32_t from_method;
    int32_t to_method;
};

class LevelGrabSwitch : public testing::TestWithParam<SwitchCase> {};

// A switch at 500 resets the sum and the count and selects the new method's
// capture; the callback already queued for 1166 publishes by the new method.
TEST_P(LevelGrabSwitch, PendingCallbackPublishesByTheNewMethod) {
    const SwitchCase& c = GetParam();
    auto instance = Make({{kVolts, Ramp()}, {kMethod, PinValue::Choice(c.from_method)}});
    ASSERT_TRUE(instance);
    instance->Schedule(PinChange::Value(500, kMethod, PinValue::Choice(c.to_method)));
    instance->RunFor(2300);
    ASSERT_EQ(PeriodEnds(*instance), (std::vector<uint32_t>{64, 1166, 2268}));
    const std::vector<float>& out = instance->Output(kFloat);
    ASSERT_EQ(out.size(), 2300u);
    EXPECT_EQ(out[500], Expected(c.from_method, 0, 64)) << "a switch while streaming publishes nothing";
    if (c.to_method == kAll) {
        EXPECT_FLOAT_EQ(out[1166], Expected(kAll, 500, 1166));
        EXPECT_FLOAT_EQ(out[2268], Expected(kAll, 1166, 2268));
    } else {
        EXPECT_EQ(out[1166], Expected(c.to_method, 500, 1166));
        EXPECT_EQ(out[2268], Expected(c.to_method, 1166, 2268));
    }
}

INSTANTIATE_TEST_SUITE_P(
    WhileStreaming, LevelGrabSwitch,
    testing::Values(SwitchCase{"EndToStart", kEnd, kStart}, SwitchCase{"EndToStartEnd", kEnd, kStartEnd},
                    SwitchCase{"EndToAll", kEnd, kAll}, SwitchCase{"AllToEnd", kAll, kEnd},
                    SwitchCase{"StartToAll", kStart, kAll}, SwitchCase{"AllToStart", kAll, kStart}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST(LevelGrabMethod, AllWithNoSamplesLeavesFloatUnchanged) {
    // Switching to All exactly at a period end leaves that period empty.
    auto instance = Make({{kVolts, Ramp()}});
    ASSERT_TRUE(instance);
    instance->Schedule(PinChange::Value(1166, kMethod, PinValue::Choice(kAll)));
    instance->RunFor(2300);
    ASSERT_EQ(PeriodEnds(*instance), (std::vector<uint32_t>{64, 1166, 2268}));
    const std::vector<float>& out = instance->Output(kFloat);
    ASSERT_EQ(out.size(), 2300u);
    EXPECT_EQ(out[64], Volts10(63));
    EXPECT_EQ(out[1166], Volts10(63));
    EXPECT_EQ(out[2267], Volts10(63));
    EXPECT_FLOAT_EQ(out[2268], MeanVolts10(1166, 2268));
}

}  // namespace
