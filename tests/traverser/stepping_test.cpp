// One step per pulse: the four bound modes in both range orientations, the
// reduction of steps larger than the span, and the equality tolerance.
//
// Expected values are worked by hand in single precision: each stored value
// is the double-precision sum rounded to float, so 0.2f + 0.1f gives
// 0.300000012, 0.3f - 0.1f gives 0.200000018, and so on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "traverser_support.h"

namespace {

using namespace trvtest;
using qvhost::PinValue;

void ExpectSameFloats(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(actual[i])) << "pulse " << i + 1;
        } else {
            EXPECT_EQ(actual[i], expected[i])
                << "pulse " << i + 1 << ": " << actual[i] << " instead of " << expected[i];
        }
    }
}

struct Stepping {
    int32_t mode = kContinuous;
    float start = 0.0f;
    float end = 0.5f;
    float step = 0.1f;
    float tolerance = 0.000001f;
};

std::vector<float> ValuesAfterPulses(const Stepping& s, size_t count) {
    auto instance = Make({{kPulseIn, PinValue::Samples(PulseOnOddClocks())},
                          {kStepAmount, PinValue::Float(s.step)},
                          {kStart, PinValue::Float(s.start)},
                          {kEnd, PinValue::Float(s.end)},
                          {kMode, PinValue::Choice(s.mode)},
                          {kTolerance, PinValue::Float(s.tolerance)}});
    if (!instance) return {};
    instance->RunFor(static_cast<uint32_t>(2 * count));
    return AfterEachPulse(instance->Output(kOutput), count);
}

// --- The four modes, End above Start and End below Start -------------------

const std::vector<float> kContinuousValues = {
    0.100000001f, 0.200000003f, 0.300000012f, 0.400000006f, 0.5f,
    0.600000024f, 0.700000048f, 0.800000072f, 0.900000095f, 1.00000012f};
const std::vector<float> kStopValues = {0.100000001f, 0.200000003f, 0.300000012f, 0.400000006f, 0.5f,
                                        0.5f,         0.5f,         0.5f,         0.5f,         0.5f};
const std::vector<float> kWrapValues = {0.100000001f, 0.200000003f, 0.300000012f, 0.400000006f,
                                        0.5f,         0.0f,         0.100000001f, 0.200000003f,
                                        0.300000012f, 0.400000006f, 0.5f,         0.0f};
// On the way down 0.3f - 0.1f rounds to 0.200000018, and the low turn
// lands on 1.49011612e-08 rather than on 0.
const std::vector<float> kReverseValues = {
    0.100000001f, 0.200000003f, 0.300000012f, 0.400000006f,    0.5f,
    0.400000006f, 0.300000012f, 0.200000018f, 0.100000016f,    1.49011612e-08f,
    0.100000016f, 0.200000018f, 0.300000012f, 0.400000006f};

struct SequenceCase {
    const char* name;
    Stepping stepping;
    std::vector<float> values;
};

std::string SequenceName(const testing::TestParamInfo<SequenceCase>& info) { return info.param.name; }

class TraverserSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(TraverserSequence, ValueAfterEachPulse) {
    const SequenceCase& c = GetParam();
    ExpectSameFloats(ValuesAfterPulses(c.stepping, c.values.size()), c.values);
}

INSTANTIATE_TEST_SUITE_P(
    BothOrientations, TraverserSequence,
    testing::Values(
        SequenceCase{"ContinuousEndAbove", {kContinuous, 0.0f, 0.5f, 0.1f}, kContinuousValues},
        SequenceCase{"ContinuousEndBelow", {kContinuous, 0.5f, 0.0f, 0.1f}, kContinuousValues},
        SequenceCase{"StopEndAbove", {kStop, 0.0f, 0.5f, 0.1f}, kStopValues},
        SequenceCase{"StopEndBelow", {kStop, 0.5f, 0.0f, 0.1f}, kStopValues},
        SequenceCase{"WrapEndAbove", {kWrap, 0.0f, 0.5f, 0.1f}, kWrapValues},
        SequenceCase{"WrapEndBelow", {kWrap, 0.5f, 0.0f, 0.1f}, kWrapValues},
        SequenceCase{"ReverseEndAbove", {kReverse, 0.0f, 0.5f, 0.1f}, kReverseValues},
        SequenceCase{"ReverseEndBelow", {kReverse, 0.5f, 0.0f, 0.1f}, kReverseValues},
        // Below 0 a downward step wraps to the top: ((0.5 - 0.1) + 0.1) + 0.
        SequenceCase{"WrapDownward",
                     {kWrap, 0.0f, 0.5f, -0.1f},
                     {0.5f, 0.400000006f, 0.300000012f, 0.200000018f, 0.100000016f, 1.49011612e-08f, 0.5f,
                      0.400000006f}},
        // Stop does not clamp: 0.6 would overshoot, so the value stays at 0.4.
        SequenceCase{"StopShortOfTheBound", {kStop, 0.0f, 0.5f, 0.2f}, {0.200000003f, 0.400000006f, 0.400000006f}},
        // A mode outside the list keeps the value at a bound.
        SequenceCase{"UnknownModeHoldsAtTheBound", {7, 0.0f, 0.2f, 0.1f}, {0.100000001f, 0.200000003f, 0.200000003f}}),
    SequenceName);

// --- Steps larger than the span ------------------------------------------

TEST(TraverserReduction, TwoAgainstASpanOfSixTenths) {
    // span = 0.5f + 0.1f = 0.600000024; 2.0 less three spans is 0.199999928.
    ExpectSameFloats(ValuesAfterPulses({kContinuous, 0.0f, 0.5f, 2.0f}, 3),
                     {0.199999928f, 0.399999857f, 0.599999785f});
    ExpectSameFloats(ValuesAfterPulses({kContinuous, 0.0f, 0.5f, -2.0f}, 3),
                     {-0.199999928f, -0.399999857f, -0.599999785f});
}

TEST(TraverserReduction, EndBelowStartKeepsTheWholeStep) {
    ExpectSameFloats(ValuesAfterPulses({kContinuous, 0.5f, 0.0f, 2.0f}, 3), {2.0f, 4.0f, 6.0f});
}

TEST(TraverserReduction, WholeNumberOfSpansLeavesOneSpan) {
    // End 0.9 gives a span of exactly 1.0 (0.9f + 0.1f rounds up to 1).
    ExpectSameFloats(ValuesAfterPulses({kContinuous, 0.0f, 0.9f, 3.0f}, 2), {1.0f, 2.0f});
    ExpectSameFloats(ValuesAfterPulses({kContinuous, 0.0f, 0.9f, -3.0f}, 2), {-1.0f, -2.0f});
}

TEST(TraverserReduction, HugeStepsEndWithTheExactRemainder) {
    // A million spans and a quarter.
    ExpectSameFloats(ValuesAfterPulses({kContinuous, 0.0f, 0.9f, 1000000.25f}, 3), {0.25f, 0.5f, 0.75f});
    // 3e9 against 0.600000024: the exact rational remainder, 0.190715194.
    ExpectSameFloats(ValuesAfterPulses({kContinuous, 0.0f, 0.5f, 3.0e9f}, 1), {0x1.8695bp-3f});
    // Far beyond where subtracting a span still changes anything: a whole
    // number of spans, so one span remains.
    ExpectSameFloats(ValuesAfterPulses({kContinuous, 0.0f, 0.9f, 1.0e30f}, 1), {1.0f});
    ExpectSameFloats(ValuesAfterPulses({kContinuous, 0.0f, 0.9f, -3.0e38f}, 1), {-1.0f});
}

TEST(TraverserReduction, InfiniteStepMovesNothing) {
    const float inf = std::numeric_limits<float>::infinity();
    for (int32_t mode : {kContinuous, kStop, kWrap, kReverse}) {
        SCOPED_TRACE(mode);
        ExpectSameFloats(ValuesAfterPulses({mode, 0.0f, 0.5f, inf}, 2), {0.0f, 0.0f});
        ExpectSameFloats(ValuesAfterPulses({mode, 0.0f, 0.5f, -inf}, 2), {0.0f, 0.0f});
    }
}

TEST(TraverserReduction, NanStepIsStored) {
    // A NaN candidate counts as inside the bounds.
    const std::vector<float> values =
        ValuesAfterPulses({kStop, 0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()}, 2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_TRUE(std::isnan(values[1]));
}

// --- Tolerance for "equal" ------------------------------------------------

TEST(TraverserTolerance, LandingJustPastTheBoundCountsAsOnIt) {
    // 0.2f + 0.1f = 0.300000012 lies 3e-8 above End 0.299999982.
    ExpectSameFloats(ValuesAfterPulses({kStop, 0.0f, 0.299999982f, 0.1f}, 4),
                     {0.100000001f, 0.200000003f, 0.300000012f, 0.300000012f});
    ExpectSameFloats(ValuesAfterPulses({kStop, 0.0f, 0.299999982f, 0.1f, 0.0f}, 4),
                     {0.100000001f, 0.200000003f, 0.200000003f, 0.200000003f});
}

TEST(TraverserTolerance, ExactlyOnTheBoundIsInside) {
    ExpectSameFloats(ValuesAfterPulses({kStop, 0.0f, 0.5f, 0.5f, 0.0f}, 2), {0.5f, 0.5f});
    ExpectSameFloats(ValuesAfterPulses({kStop, 0.5f, 0.0f, 0.5f, 0.0f}, 2), {0.5f, 0.5f});
}

TEST(TraverserTolerance, BoundIsFormedInDoublePrecision) {
    // End + 4e-8 is 0.50000004; rounded to float it would be 0.50000006 and
    // let a candidate of 0.50000006 in.
    ExpectSameFloats(ValuesAfterPulses({kStop, 0.0f, 0.5f, 0.50000006f, 4.0e-8f}, 1), {0.0f});
    ExpectSameFloats(ValuesAfterPulses({kStop, 0.0f, 0.5f, 0.50000006f, 6.0e-8f}, 1), {0.50000006f});
}

}  // namespace
