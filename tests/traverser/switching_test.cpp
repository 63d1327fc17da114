// Pin changes: Mode and Off/On reset the value, the output status follows
// the inputs, and the module sleeps one block after a change when nothing
// streams. While Off it stays silent whatever else changes.
#include <gtest/gtest.h>

#include <vector>

#include "traverser_support.h"

namespace {

using namespace trvtest;
using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

// The sleep clocks written as plain numbers in the tests below, such as 16, 48 and 64, are worked
// out for this block size and change with it.
constexpr int32_t kBlock = 16;

// Pulse In streams, so an instance made here stays awake while On; Reset and Off/On keep their
// defaults of 0 and 1.
std::unique_ptr<qvhost::Instance> Pulsing(int32_t mode, float start, float end) {
    return Make({{kPulseIn, PinValue::Samples(PulseOnOddClocks())},
                 {kStepAmount, PinValue::Float(0.1f)},
                 {kStart, PinValue::Float(start)},
                 {kEnd, PinValue::Float(end)},
                 {kMode, PinValue::Choice(mode)}},
                kBlock);
}

// The log entry carries its clock in ptr. Several statuses may be logged at one clock, and the
// last one counts; -1 means that none was logged there.
int32_t LastStatusAt(const qvhost::Instance& instance, uint32_t clock) {
    int32_t status = -1;
    for (const qvhost::LogEntry& e : instance.OutputStatuses(kOutput)) {
        if (static_cast<uint32_t>(e.ptr) == clock) status = e.value;
    }
    return status;
}

TEST(TraverserMode, ChangePutsZeroOnTheNextSample) {
    auto instance = Pulsing(kContinuous, 0.0f, 0.9f);
    ASSERT_TRUE(instance);
    // Clock 8 lies inside the first block and has a low pulse. The four pulses up to clock 7 have
    // built 0.4, the change alone puts 0 on clock 8, and the pulse at clock 9 steps from there.
    instance->Schedule(PinChange::Value(8, kMode, PinValue::Choice(kStop)));
    instance->RunFor(12);
    const std::vector<float>& out = instance->Output(kOutput);
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[7], 0.400000006f);
    EXPECT_EQ(out[8], 0.0f);
    EXPECT_EQ(out[9], 0.1f);
    EXPECT_EQ(out[11], 0.2f);
}

TEST(TraverserMode, ReverseStartsUpwardAgain) {
    // Past 0.5 the direction turns downward; choosing Reverse again turns it up.
    auto instance = Pulsing(kReverse, -0.5f, 0.5f);
    ASSERT_TRUE(instance);
    // The mode is the same as before, so the reset must follow from the event and not from a
    // changed value. Start at -0.5 leaves room below 0: a direction still pointing down would give
    // -0.1 at clock 13.
    instance->Schedule(PinChange::Value(12, kMode, PinValue::Choice(kReverse)));
    instance->RunFor(16);
    const std::vector<float>& out = instance->Output(kOutput);
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[9], 0.5f);
    EXPECT_EQ(out[11], 0.400000006f);
    EXPECT_EQ(out[12], 0.0f);
    EXPECT_EQ(out[13], 0.1f);
    EXPECT_EQ(out[15], 0.2f);
}

TEST(TraverserOnOff, OffIsSilentThenSleepsAndOnStartsFromZero) {
    auto instance = Pulsing(kContinuous, 0.0f, 0.9f);
    ASSERT_TRUE(instance);
    instance->Schedule(PinChange::Value(20, kOnOff, PinValue::Choice(0)));
    instance->Schedule(PinChange::Value(100, kOnOff, PinValue::Choice(1)));
    instance->RunFor(120);
    const std::vector<float>& out = instance->Output(kOutput);
    ASSERT_EQ(out.size(), 120u);
    EXPECT_NE(out[19], 0.0f);
    // The range takes in clock 100, where the module is On again but the pulse is low; the first
    // step from 0 comes at clock 101.
    for (size_t i = 20; i < 101; ++i) EXPECT_EQ(out[i], 0.0f) << "clock " << i;
    EXPECT_EQ(out[101], 0.1f);
    EXPECT_EQ(out[119], 1.00000012f) << "ten pulses after On";
    EXPECT_EQ(LastStatusAt(*instance, 20), PS_ONE_CHANGE);
    EXPECT_EQ(LastStatusAt(*instance, 100), PS_STREAMING);
    // One block size of samples after the change (20..35) it asks to sleep.
    EXPECT_FALSE(instance->SleptAt(47));
    // The countdown from clock 20 ends at 35, inside the block 32..47, and sleep begins with the
    // next block.
    EXPECT_TRUE(instance->SleptAt(48));
    EXPECT_TRUE(instance->SleptAt(99));
    EXPECT_FALSE(instance->SleptAt(100));
    EXPECT_FALSE(instance->asleep());
}

TEST(TraverserOnOff, OffHoldsWhenAnotherInputStartsStreaming) {
    auto instance = Pulsing(kContinuous, 0.0f, 0.9f);
    ASSERT_TRUE(instance);
    instance->Schedule(PinChange::Value(20, kOnOff, PinValue::Choice(0)));
    // Neither a new streaming input nor a fresh status on Pulse In may bring the output status
    // back to streaming while the module is Off.
    instance->Schedule(PinChange::Value(30, kStart, PinValue::Samples(Source::Constant(0.0f, PS_STREAMING))));
    instance->Schedule(PinChange::Status(70, kPulseIn, PS_STREAMING));
    instance->Schedule(PinChange::Value(120, kMode, PinValue::Choice(kWrap)));
    instance->RunFor(160);
    const std::vector<float>& out = instance->Output(kOutput);
    ASSERT_EQ(out.size(), 160u);
    for (size_t i = 20; i < out.size(); ++i) EXPECT_EQ(out[i], 0.0f) << "clock " << i;
    for (uint32_t clock : {30u, 70u, 120u}) {
        EXPECT_EQ(LastStatusAt(*instance, clock), PS_ONE_CHANGE) << clock;
        // Two blocks are enough for any alignment: the countdown ends at clock + 15 and the next
        // block starts at clock + 31 at the latest. For 70 it ends at 85 and sleep starts at 96,
        // before the check at 102. Each check also falls before the next scheduled change.
        EXPECT_TRUE(instance->SleptAt(clock + 2 * kBlock)) << "asleep one block after " << clock;
    }
    EXPECT_TRUE(instance->asleep());
}

TEST(TraverserSleep, StillInputsSleepOneBlockAfterAChange) {
    auto instance = Make({{kStepAmount, PinValue::Float(0.1f)}, {kEnd, PinValue::Float(0.9f)}}, kBlock);
    ASSERT_TRUE(instance);
    // A plain value instead of a stream: going from 0 to 1 is one rising edge, and it must wake
    // the module, which has slept since clock 16.
    instance->Schedule(PinChange::Value(40, kPulseIn, PinValue::Float(1.0f)));
    instance->RunFor(100);
    EXPECT_EQ(LastStatusAt(*instance, 0), PS_STATIC);
    EXPECT_FALSE(instance->SleptAt(15));
    EXPECT_TRUE(instance->SleptAt(16));
    EXPECT_TRUE(instance->SleptAt(39));
    // The pulse input changed once: one step, then asleep again.
    EXPECT_EQ(LastStatusAt(*instance, 40), PS_ONE_CHANGE);
    const std::vector<float>& out = instance->Output(kOutput);
    ASSERT_EQ(out.size(), 100u);
    EXPECT_EQ(out[39], 0.0f);
    // The loop runs on into the clocks slept from 64, where the output must still read 0.1.
    for (size_t i = 40; i < out.size(); ++i) EXPECT_EQ(out[i], 0.1f) << "clock " << i;
    // The countdown covers 40..55, so the block 48..63 is still processed.
    EXPECT_FALSE(instance->SleptAt(63));
    EXPECT_TRUE(instance->SleptAt(64));
}

TEST(TraverserSleep, StreamingInputKeepsItAwake) {
    auto instance = Pulsing(kWrap, 0.0f, 0.5f);
    ASSERT_TRUE(instance);
    // A change on a still pin must not start the countdown to sleep while Pulse In streams.
    instance->Schedule(PinChange::Value(50, kEnd, PinValue::Float(0.7f)));
    instance->RunFor(400);
    EXPECT_TRUE(instance->slept_clocks().empty());
    EXPECT_EQ(LastStatusAt(*instance, 0), PS_STREAMING);
    EXPECT_EQ(LastStatusAt(*instance, 50), PS_STREAMING);
}

}  // namespace
