// Calls a careless host may make: empty and negative runs, in stepping and
// in the countdown, On and Off. Nothing is written and nothing wraps.
#include <gtest/gtest.h>

#include <vector>

#include "traverser_support.h"

namespace {

using namespace trvtest;
using qvhost::PinChange;
using qvhost::PinValue;

TEST(TraverserHostile, EmptyAndNegativeRuns) {
    auto instance = Make({{kPulseIn, PinValue::Samples(PulseOnOddClocks())},
                          {kStepAmount, PinValue::Float(0.1f)},
                          {kEnd, PinValue::Float(0.9f)}});
    ASSERT_TRUE(instance);
    instance->RunFor(4);
    float* out = instance->Buffer(kOutput);
    const std::vector<float> before(out, out + instance->block_size());
    instance->CallProcess(0, 0);
    instance->CallProcess(3, -7);
    EXPECT_EQ(std::vector<float>(out, out + instance->block_size()), before);

    // In the countdown, Off and On.
    for (int32_t on : {0, 1}) {
        instance->Schedule(PinChange::Value(instance->clock(), kOnOff, PinValue::Choice(on)));
        instance->Schedule(PinChange::Status(instance->clock(), kPulseIn, PS_STATIC));
        instance->RunBlock(1);
        instance->CallProcess(0, 0);
        instance->CallProcess(0, -2147483647 - 1);
    }
    instance->RunFor(100);
    EXPECT_TRUE(instance->asleep());
}

}  // namespace
