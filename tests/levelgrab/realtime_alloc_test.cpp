// No allocation inside process calls or event deliveries, the module's own
// period callbacks included.
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "levelgrab_support.h"

namespace {

using namespace lgtest;
using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

TEST(LevelGrabRealtime, ProcessingAllocatesNothing) {
    if (!alloccount::Available()) GTEST_SKIP() << "operator new cannot be replaced for the plug-in here";
    // Control step: making a module must raise the total, otherwise a later count of zero would
    // prove nothing.
    const int before = alloccount::Total();
    auto* record = static_cast<QVModuleRecord2*>(LevelGrab()->MakeModule(0, QV_KIND_PROCESSING));
    ASSERT_NE(record, nullptr);
    EXPECT_GT(alloccount::Total(), before) << "the plug-in's own allocations reach the counter";
    // This record belongs to no Instance, so the test has to close it itself.
    record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f);

    auto instance = Make({{kVolts, Ramp()}, {kRate, PinValue::Float(400.0f)}});
    ASSERT_TRUE(instance);
    for (int32_t method : {kStart, kStartEnd, kAll, kEnd}) {
        // Clocks follow the method's number, not the list order: Start at 300, End at 600,
        // Start/End at 900, All at 1200.
        instance->Schedule(PinChange::Value(300u * static_cast<uint32_t>(method + 1), kMethod, PinValue::Choice(method)));
    }
    instance->Schedule(PinChange::Value(1500, kVolts, PinValue::Samples(Source::Constant(0.1f, PS_ONE_CHANGE))));
    instance->Schedule(PinChange::Value(2500, kVolts, Ramp()));
    // Reset last, so that only the run itself is counted.
    alloccount::ResetRealtime();
    instance->RunFor(4000);
    EXPECT_EQ(alloccount::InRealtime(), 0);
    // At 400 Hz callbacks come 110 samples apart while streaming; this shows that the run really
    // exercised them.
    EXPECT_GT(PeriodEnds(*instance).size(), 20u);
}

}  // namespace
