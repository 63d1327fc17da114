// ms to Voltage through the host: the conversion, one value per run, output
// status reports and when the module asks to sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qvhost.h"
#include "qvtest.h"

namespace {

using qvhost::Instance;
using qvhost::InstanceOptions;
using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

constexpr int32_t kIn = 0;
constexpr int32_t kOut = 1;
constexpr int32_t kBlock = 64;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The conversion worked out in long double and rounded to float once.
float ExpectedVolts(float ms) {
    if (ms == 0.0f) return -1.5f;
    const long double octaves = std::log(static_cast<long double>(ms) * 0.01L) / std::log(2.0L);
    return static_cast<float>((octaves + 6.666666L) * 0.1L);
}

bool Same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Every output sample in [from, to) holds `value`.
::testing::AssertionResult Holds(const std::vector<float>& out, size_t from, size_t to, float value) {
    if (out.size() < to) return ::testing::AssertionFailure() << "only " << out.size() << " samples";
    for (size_t i = from; i < to; ++i) {
        if (!Same(out[i], value)) {
            return ::testing::AssertionFailure()
                   << "sample " << i << " is " << out[i] << ", expected " << value;
        }
    }
    return ::testing::AssertionSuccess();
}

class MsToVolt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plugin_ = qvtest::LoadPlugin("mstovolt");
        ASSERT_NE(plugin_, nullptr);
    }
    static void TearDownTestSuite() { plugin_.reset(); }

    std::unique_ptr<Instance> Make(const Source& input, bool status_events = true) {
        InstanceOptions options;
        options.block_size = kBlock;
        options.initial_status_events = status_events;
        options.initial[kIn] = PinValue::Samples(input);
        return qvtest::CreateInstance(plugin_, options);
    }

    static std::shared_ptr<qvhost::Plugin> plugin_;
};

std::shared_ptr<qvhost::Plugin> MsToVolt::plugin_;

// ---------------------------------------------------------------------------
// Conversion: each step's input arrives at a block start (the first as the
// initial static value, the others as one-time changes); the whole block
// must hold the expected value.

struct Step {
    float input;
    float expected;
};

struct ConversionCase {
    const char* name;
    std::vector<Step> steps;
    float published;  // the value the documentation prints for the first step, or NaN
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

std::vector<ConversionCase> ConversionCases() {
    return {
        {"OneMs", {{1.0f, ExpectedVolts(1.0f)}}, 0.0022810f},
        {"TenMs", {{10.0f, ExpectedVolts(10.0f)}}, 0.33447379f},
        {"FiftyMs", {{50.0f, ExpectedVolts(50.0f)}}, 0.56666660f},
        {"HundredMs", {{100.0f, ExpectedVolts(100.0f)}}, 0.66666663f},
        {"TwoHundredMs", {{200.0f, ExpectedVolts(200.0f)}}, 0.76666659f},
        {"OneSecond", {{1000.0f, ExpectedVolts(1000.0f)}}, 0.99885941f},
        {"HalfMs", {{0.5f, ExpectedVolts(0.5f)}}, -0.097719021f},
        {"Zero", {{0.0f, -1.5f}}, -1.5f},
        {"NegativeZero", {{-0.0f, -1.5f}}, -1.5f},
        {"Negative", {{-5.0f, kNaN}}, kNaN},
        {"NegativeAfterValue", {{100.0f, ExpectedVolts(100.0f)}, {-0.25f, kNaN}}, kNaN},
        {"NaNAfterValueKeepsIt",
         {{100.0f, ExpectedVolts(100.0f)}, {kNaN, ExpectedVolts(100.0f)}, {200.0f, ExpectedVolts(200.0f)}},
         kNaN},
        {"ZeroThenNegativeZero", {{0.0f, -1.5f}, {-0.0f, -1.5f}, {1000.0f, ExpectedVolts(1000.0f)}}, kNaN},
        // Before the first conversion the output is NaN.
        {"NaNFirst", {{kNaN, kNaN}, {10.0f, ExpectedVolts(10.0f)}}, kNaN},
        {"MinusOneFirst", {{-1.0f, kNaN}, {50.0f, ExpectedVolts(50.0f)}}, kNaN},
        {"Huge", {{3.0e38f, ExpectedVolts(3.0e38f)}}, kNaN},
        {"Tiny", {{1.0e-40f, ExpectedVolts(1.0e-40f)}}, kNaN},
    };
}

class MsToVoltConversion : public MsToVolt, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(MsToVoltConversion, BlockHoldsConvertedValue) {
    const ConversionCase& c = GetParam();
    auto instance = Make(Source::Constant(c.steps[0].input, PS_STATIC));
    ASSERT_NE(instance, nullptr);
    for (size_t k = 1; k < c.steps.size(); ++k) {
        instance->Schedule(PinChange::Value(static_cast<uint32_t>(k * kBlock), kIn,
                                            PinValue::Float(c.steps[k].input)));
    }
    instance->RunFor(static_cast<uint32_t>(c.steps.size() * kBlock));
    const std::vector<float>& out = instance->Output(kOut);
    for (size_t k = 0; k < c.steps.size(); ++k) {
        EXPECT_TRUE(Holds(out, k * kBlock, (k + 1) * kBlock, c.steps[k].expected)) << "step " << k;
    }
    if (!std::isnan(c.published)) {
        EXPECT_NEAR(out[0], c.published, 1e-7);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MsToVoltConversion, ::testing::ValuesIn(ConversionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// One value per run: a streaming input is looked at only at the first sample
// of every run, and runs are cut where events fall.

TEST_F(MsToVolt, StreamingInputIsSampledOncePerRun) {
    // The input in ms is the sample clock itself.
    auto instance = Make(Source::Generator([](uint32_t clock) { return static_cast<float>(clock); }));
    ASSERT_NE(instance, nullptr);
    instance->Schedule(PinChange::Status(100, kIn, PS_STREAMING));  // cuts block 1 at 100
    instance->RunFor(4 * kBlock);
    const std::vector<float>& out = instance->Output(kOut);
    EXPECT_TRUE(Holds(out, 0, 64, -1.5f));
    EXPECT_TRUE(Holds(out, 64, 100, ExpectedVolts(64.0f)));
    EXPECT_TRUE(Holds(out, 100, 128, ExpectedVolts(100.0f)));
    EXPECT_TRUE(Holds(out, 128, 192, ExpectedVolts(128.0f)));
    EXPECT_TRUE(Holds(out, 192, 256, ExpectedVolts(192.0f)));
    EXPECT_TRUE(instance->slept_clocks().empty());
}

// ---------------------------------------------------------------------------
// Output status and sleeping.

struct SleepCase {
    const char* name;
    uint32_t change_clock;     // a one-time change of the input to 200 ms; 0 = none
    uint32_t first_slept;      // first clock the host skips after that (hand-worked)
};

// Block 64. A status event arms a countdown of one block; the module asks to
// sleep at the end of the call in which it runs out.
const SleepCase kSleepCases[] = {
    {"StaticStart", 0, 64},           // initial event at 0: 0 + 64 → call 0..63 ends it
    {"ChangeAtBlockStart", 192, 256}, // 192 + 64 = 256, the end of call 192..255
    {"ChangeInsideBlock", 202, 320},  // 202 + 64 = 266 falls in call 256..319
};

void PrintTo(const SleepCase& c, std::ostream* os) { *os << c.name; }

class MsToVoltSleep : public MsToVolt, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(MsToVoltSleep, AsksToSleepOneBlockAfterTheEvent) {
    const SleepCase& c = GetParam();
    auto instance = Make(Source::Constant(100.0f, PS_STATIC));
    ASSERT_NE(instance, nullptr);
    if (c.change_clock > 0) instance->Schedule(PinChange::Value(c.change_clock, kIn, PinValue::Float(200.0f)));
    instance->RunFor(c.first_slept + 3 * kBlock);

    const std::vector<uint32_t>& slept = instance->slept_clocks();
    ASSERT_FALSE(slept.empty());
    // The last event's countdown decides: the module sleeps from first_slept on.
    EXPECT_EQ(slept.back(), c.first_slept + 3 * kBlock - 1);
    EXPECT_FALSE(instance->SleptAt(c.first_slept - 1));
    EXPECT_TRUE(instance->SleptAt(c.first_slept));

    const std::vector<float>& out = instance->Output(kOut);
    const uint32_t change = c.change_clock > 0 ? c.change_clock : static_cast<uint32_t>(out.size());
    EXPECT_TRUE(Holds(out, 0, change, ExpectedVolts(100.0f)));
    EXPECT_TRUE(Holds(out, change, out.size(), ExpectedVolts(200.0f)));

    const auto statuses = instance->OutputStatuses(kOut);
    ASSERT_EQ(statuses.size(), c.change_clock > 0 ? 2u : 1u);
    EXPECT_EQ(statuses[0].value, PS_STATIC);
    EXPECT_EQ(statuses[0].ptr, 0);
    if (c.change_clock > 0) {
        EXPECT_EQ(statuses[1].value, PS_ONE_CHANGE);
        EXPECT_EQ(statuses[1].ptr, static_cast<intptr_t>(c.change_clock));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MsToVoltSleep, ::testing::ValuesIn(kSleepCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MsToVolt, StreamingInputNeverSleepsAndReportsStreaming) {
    auto instance = Make(Source::Generator([](uint32_t clock) { return clock < 300 ? 10.0f : 20.0f; }));
    ASSERT_NE(instance, nullptr);
    instance->RunFor(20 * kBlock);
    EXPECT_TRUE(instance->slept_clocks().empty());
    EXPECT_TRUE(qvhost::Callbacks(instance->log(), HC_SLEEP).empty());
    const auto statuses = instance->OutputStatuses(kOut);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].value, PS_STREAMING);
    EXPECT_EQ(statuses[0].ptr, 0);
    const std::vector<float>& out = instance->Output(kOut);
    EXPECT_TRUE(Holds(out, 0, 320, ExpectedVolts(10.0f)));  // 300 falls inside call 256..319
    EXPECT_TRUE(Holds(out, 320, out.size(), ExpectedVolts(20.0f)));
}

TEST_F(MsToVolt, StreamingThenStaticSleepsOneBlockLater) {
    auto instance = Make(Source::Constant(50.0f, PS_STREAMING));
    ASSERT_NE(instance, nullptr);
    instance->Schedule(PinChange::Status(330, kIn, PS_STATIC));
    instance->RunFor(10 * kBlock);
    const std::vector<uint32_t>& slept = instance->slept_clocks();
    ASSERT_FALSE(slept.empty());
    EXPECT_EQ(slept.front(), 448u);  // 330 + 64 = 394 falls in call 384..447
    const auto statuses = instance->OutputStatuses(kOut);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].value, PS_STATIC);
    EXPECT_EQ(statuses[1].ptr, 330);
}

// Before any status event the module converts and never asks to sleep; the
// first run always converts.
TEST_F(MsToVolt, FirstRunAfterOpenConvertsAndNeverSleepsWithoutEvents) {
    auto instance = Make(Source::Constant(100.0f, PS_STATIC), /*status_events=*/false);
    ASSERT_NE(instance, nullptr);
    instance->RunFor(10 * kBlock);
    EXPECT_TRUE(Holds(instance->Output(kOut), 0, 10 * kBlock, ExpectedVolts(100.0f)));
    EXPECT_TRUE(qvhost::Callbacks(instance->log(), HC_SLEEP).empty());
    EXPECT_TRUE(instance->OutputStatuses(kOut).empty());
}

// Woken without a new status event, the module asks again on every call:
// the countdown has run out and nothing re-armed it.
TEST_F(MsToVolt, RepeatsTheSleepRequestOnEveryLaterCall) {
    auto instance = Make(Source::Constant(100.0f, PS_STATIC));
    ASSERT_NE(instance, nullptr);
    instance->RunFor(2 * kBlock);
    ASSERT_TRUE(instance->asleep());
    ASSERT_EQ(qvhost::Callbacks(instance->log(), HC_SLEEP).size(), 1u);
    instance->Dispatch(OP_RESUME);
    for (int call = 0; call < 3; ++call) instance->CallProcess(0, kBlock);
    EXPECT_EQ(qvhost::Callbacks(instance->log(), HC_SLEEP).size(), 4u);
}

// A queued event keeps the module awake even after the countdown ran out;
// the first call after the event has been handled asks to sleep.
TEST_F(MsToVolt, NoSleepWhileAnEventIsQueued) {
    auto instance = Make(Source::Constant(100.0f, PS_STATIC));
    ASSERT_NE(instance, nullptr);
    const uint32_t stamp = 5 * kBlock + 3;
    instance->DeliverEvent(QvEvent{stamp, EV_DATA, 0, 0, nullptr, nullptr});
    instance->RunFor(8 * kBlock);
    const std::vector<uint32_t>& slept = instance->slept_clocks();
    ASSERT_FALSE(slept.empty());
    EXPECT_EQ(slept.front(), 6u * kBlock);  // the call stamp..383 asks
    const auto sleeps = qvhost::Callbacks(instance->log(), HC_SLEEP);
    ASSERT_EQ(sleeps.size(), 1u);
}

}  // namespace
