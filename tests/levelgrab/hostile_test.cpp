// Calls a careless host may make: empty and negative runs in every state.
// Nothing may be read outside the buffers (the sanitizer build checks).
#include <gtest/gtest.h>

#include <vector>

#include "levelgrab_support.h"

namespace {

using namespace lgtest;
using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

// Walks the module through each method with a streaming and a still input, and makes empty process
// calls in each state.
TEST(LevelGrabHostile, EmptyRunsInEveryFunction) {
    auto instance = Make({{kVolts, Ramp()}, {kMethod, PinValue::Choice(kStart)}});
    ASSERT_TRUE(instance);
    uint32_t clock = 10;
    // Start is listed again at the end so that the switch from All back to Start is covered as
    // well.
    for (int32_t method : {kStart, kEnd, kStartEnd, kAll, kStart}) {
        for (int32_t status : {PS_STREAMING, PS_ONE_CHANGE}) {
            instance->Schedule(PinChange::Value(clock, kMethod, PinValue::Choice(method)));
            instance->Schedule(PinChange::Status(clock, kVolts, status));
            // Runs through the sample at `clock`, so both changes have taken effect before the
            // empty calls.
            instance->RunFor(clock + 1 - instance->clock());
            instance->CallProcess(0, 0);
            instance->CallProcess(0, -3);
            instance->CallProcess(5, 0);
            clock += 100;
        }
    }
    instance->RunFor(3000);
    EXPECT_EQ(instance->Output(kFloat).size(), instance->clock());
}

TEST(LevelGrabHostile, UnknownMethodPublishesNothingAndStillSleeps) {
    auto instance = Make({{kVolts, Ramp()}, {kMethod, PinValue::Choice(9)}});
    ASSERT_TRUE(instance);
    instance->RunFor(2500);
    // The period keeps running under an unknown method, 1102 samples apart after the first block;
    // only publishing is skipped.
    EXPECT_EQ(PeriodEnds(*instance), (std::vector<uint32_t>{64, 1166, 2268}));
    EXPECT_EQ(instance->Output(kFloat)[2400], 0.0f);
    instance->Schedule(PinChange::Value(2500, kVolts, PinValue::Samples(Source::Constant(0.5f, PS_ONE_CHANGE))));
    // The run ends at 3500, past the callback still pending for 2268 + 1102 = 3370, so sleep is
    // checked after it.
    instance->RunFor(1000);
    EXPECT_EQ(instance->Output(kFloat)[2500], 5.0f);
    EXPECT_TRUE(instance->asleep());
}

}  // namespace
