// Reset and pulse edges: exact comparison with 0.0, NaN, and the rule that
// a reset edge uses up a pulse edge on the same sample.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "traverser_support.h"

namespace {

using namespace trvtest;
using qvhost::PinValue;

// NaN compares unequal to everything, itself included, so the tables use it only as an input; the
// expected outputs stay finite because they are checked with EXPECT_EQ.
const float kNan = std::numeric_limits<float>::quiet_NaN();

struct EdgeCase {
    const char* name;
    std::vector<float> pulse;
    std::vector<float> reset;   // empty: constant 0
    // Its length also sets how many clocks the instance runs.
    std::vector<float> output;  // per clock from 0
};

std::string EdgeName(const testing::TestParamInfo<EdgeCase>& info) { return info.param.name; }

class TraverserEdges : public testing::TestWithParam<EdgeCase> {};

// Continuous, Step Amount 0.1, Start 0.3, End 0.9.
TEST_P(TraverserEdges, OutputPerSample) {
    const EdgeCase& c = GetParam();
    // Mode is left at its default, 0 for Continuous. The value begins at 0 and not at Start: 0.3
    // appears in the output only once a reset edge has loaded it, which tells a reset from a step.
    auto instance = Make({{kPulseIn, Stream(c.pulse)},
                          {kReset, c.reset.empty() ? PinValue::Float(0.0f) : Stream(c.reset)},
                          {kStepAmount, PinValue::Float(0.1f)},
                          {kStart, PinValue::Float(0.3f)},
                          {kEnd, PinValue::Float(0.9f)}});
    ASSERT_TRUE(instance);
    instance->RunFor(static_cast<uint32_t>(c.output.size()));
    const std::vector<float>& out = instance->Output(kOutput);
    // Must stop the test on a mismatch, since the loop below indexes both vectors by one counter.
    ASSERT_EQ(out.size(), c.output.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], c.output[i]) << "clock " << i;
}

// An edge needs a sample equal to 0.0 before one that is not. In NanBeforeBlocksTheEdge the NaN at
// clock 2 counts as high, so clock 3 gives no step; the 0 at clock 4 arms the step at clock 5.
// Both values in TinyIsHigh are subnormal, so the comparison must not treat subnormals as zero. In
// ResetHeldHighActsOnce the reset loads 0.3 at clock 1 only, and the pulses at clocks 2 and 4 step
// on to 0.4 and 0.5.
INSTANTIATE_TEST_SUITE_P(
    Edges, TraverserEdges,
    testing::Values(
        EdgeCase{"HeldHighStepsOnce", {0, 1, 1, 1, 1}, {}, {0, 0.1f, 0.1f, 0.1f, 0.1f}},
        EdgeCase{"NegativeIsHigh", {0, -0.2f, 0, -1}, {}, {0, 0.1f, 0.1f, 0.2f}},
        EdgeCase{"SignFlipIsNoEdge", {0, 0.5f, -0.5f, -0.5f, 0.5f}, {}, {0, 0.1f, 0.1f, 0.1f, 0.1f}},
        EdgeCase{"TinyIsHigh", {0, 1e-38f, 0, 1e-45f}, {}, {0, 0.1f, 0.1f, 0.2f}},
        EdgeCase{"NegativeZeroIsLow", {0, -0.0f, 0, 1}, {}, {0, 0, 0, 0.1f}},
        EdgeCase{"NanIsHigh", {0, kNan, 0, 1}, {}, {0, 0.1f, 0.1f, 0.2f}},
        EdgeCase{"NanBeforeBlocksTheEdge", {0, 1, kNan, 1, 0, 1}, {}, {0, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f}},
        EdgeCase{"ResetSetsStart", {0, 1, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0.1f, 0.1f, 0.3f, 0.3f}},
        // The pulse rising with the reset is used up: held high at clock 4
        // it gives no step there.
        EdgeCase{"ResetUsesUpThePulse", {0, 1, 0, 1, 1, 0, 1}, {0, 0, 0, 1, 0, 0, 0},
                 {0, 0.1f, 0.1f, 0.3f, 0.3f, 0.3f, 0.400000006f}},
        EdgeCase{"ResetHeldHighActsOnce", {0, 0, 1, 0, 1}, {0, 1, 1, 1, 1}, {0, 0.3f, 0.400000006f,
                 0.400000006f, 0.5f}},
        EdgeCase{"NanResetIsHigh", {0, 1, 0, 0}, {0, 0, kNan, kNan}, {0, 0.1f, 0.3f, 0.3f}}),
    EdgeName);

TEST(TraverserEdgesAcrossBlocks, PreviousSamplesCarryOver) {
    // Pulse high from clock 15 on, across the block boundary at 16: one step.
    std::vector<float> pulse(40, 0.0f);
    // Clock 15 is the last sample of the first 16-sample block. Clock 16 must be compared with it:
    // a previous sample cleared between blocks would give a second step there.
    for (size_t i = 15; i < 20; ++i) pulse[i] = 1.0f;
    pulse[33] = 1.0f;
    auto instance = Make({{kPulseIn, Stream(pulse)},
                          {kStepAmount, PinValue::Float(0.1f)},
                          {kEnd, PinValue::Float(0.9f)}});
    ASSERT_TRUE(instance);
    instance->RunFor(40);
    const std::vector<float>& out = instance->Output(kOutput);
    ASSERT_EQ(out.size(), 40u);
    EXPECT_EQ(out[14], 0.0f);
    for (size_t i = 15; i < 33; ++i) EXPECT_EQ(out[i], 0.1f) << "clock " << i;
    EXPECT_EQ(out[33], 0.2f);
}

// The pulses at clocks 1 and 3 add NaN. The step is 0.1 from clock 4 on, yet NaN plus 0.1 is still
// NaN at clocks 5 and 7. Only the reset at clock 8 recovers, because it assigns Start instead of
// adding to the value.
TEST(TraverserEdges, NanValueLastsUntilReset) {
    std::vector<float> reset(12, 0.0f);
    reset[8] = 1.0f;
    auto instance = Make({{kPulseIn, PinValue::Samples(PulseOnOddClocks())},
                          {kStepAmount, Stream({kNan, kNan, kNan, kNan, 0.1f})},
                          {kReset, Stream(reset)},
                          {kStart, PinValue::Float(0.3f)},
                          {kEnd, PinValue::Float(0.9f)}});
    ASSERT_TRUE(instance);
    instance->RunFor(12);
    const std::vector<float>& out = instance->Output(kOutput);
    ASSERT_EQ(out.size(), 12u);
    for (size_t i = 1; i < 8; ++i) EXPECT_TRUE(std::isnan(out[i])) << "clock " << i;
    EXPECT_EQ(out[8], 0.3f);
    EXPECT_EQ(out[9], 0.400000006f) << "stepping goes on from Start";
}

}  // namespace
