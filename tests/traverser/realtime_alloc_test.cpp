// No allocation inside process calls or event deliveries.
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "traverser_support.h"

namespace {

using namespace trvtest;
using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

TEST(TraverserRealtime, ProcessingAllocatesNothing) {
    if (!alloccount::Available()) GTEST_SKIP() << "operator new cannot be replaced for the plug-in here";
    // The plug-in's own allocations reach the counter.
    const int before = alloccount::Total();
    // Without this control a counter that misses the plug-in's allocations would make the zero at
    // the end meaningless.
    auto* record = static_cast<QVModuleRecord2*>(Traverser()->MakeModule(0, QV_KIND_PROCESSING));
    ASSERT_NE(record, nullptr);
    EXPECT_GT(alloccount::Total(), before);
    // This record comes straight from MakeModule with no Instance around it, so the test closes it
    // itself.
    record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f);

    // A step of 2.0 is larger than the span of about 0.6, so pulses also go through the step
    // reduction.
    auto instance = Make({{kPulseIn, PinValue::Samples(PulseOnOddClocks())},
                          {kStepAmount, PinValue::Float(2.0f)},
                          {kEnd, PinValue::Float(0.5f)}},
                         64);
    ASSERT_TRUE(instance);
    // The clocks follow from the mode, not from the loop order: 0 at 50, 1 at 150, 2 at 250 and 3
    // at 350.
    for (int32_t mode : {1, 2, 3, 0}) {
        instance->Schedule(PinChange::Value(100u * static_cast<uint32_t>(mode) + 50, kMode, PinValue::Choice(mode)));
    }
    // Off lasts 200 clocks, over three blocks of 64, which leaves room for the countdown and the
    // waking at 700.
    instance->Schedule(PinChange::Value(500, kOnOff, PinValue::Choice(0)));
    instance->Schedule(PinChange::Value(700, kOnOff, PinValue::Choice(1)));
    instance->Schedule(PinChange::Value(800, kPulseIn, PinValue::Samples(Source::Constant(1.0f, PS_ONE_CHANGE))));
    // Comes after set-up and scheduling, so that only the run itself is counted.
    alloccount::ResetRealtime();
    instance->RunFor(1000);
    EXPECT_EQ(alloccount::InRealtime(), 0);
}

}  // namespace
