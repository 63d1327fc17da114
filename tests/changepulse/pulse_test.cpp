// ChangePulse through the host: pulses, retriggers, output status reports
// and when the module asks to sleep.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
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
constexpr int32_t kGate = 1;
constexpr int32_t kRetrigger = 2;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

using Range = std::pair<uint32_t, uint32_t>;        // [first, last + 1)
using Status = std::pair<uint32_t, int32_t>;        // (clock, status) of a report

class ChangePulse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plugin_ = qvtest::LoadPlugin("changepulse");
        ASSERT_NE(plugin_, nullptr);
    }
    static void TearDownTestSuite() { plugin_.reset(); }

    static std::unique_ptr<Instance> Make(int32_t block, const Source& input, int32_t retrigger = 0) {
        InstanceOptions options;
        options.block_size = block;
        options.initial[kIn] = PinValue::Samples(input);
        options.initial[kRetrigger] = PinValue::Choice(retrigger);
        return qvtest::CreateInstance(plugin_, options);
    }

    static std::shared_ptr<qvhost::Plugin> plugin_;
};

std::shared_ptr<qvhost::Plugin> ChangePulse::plugin_;

// The gate is 1.0 exactly inside `high`, 0.0 everywhere else.
::testing::AssertionResult GateIs(const std::vector<float>& gate, const std::vector<Range>& high) {
    for (size_t c = 0; c < gate.size(); ++c) {
        bool inside = false;
        for (const Range& r : high) inside = inside || (c >= r.first && c < r.second);
        if (gate[c] != (inside ? 1.0f : 0.0f)) {
            return ::testing::AssertionFailure() << "gate at " << c << " is " << gate[c];
        }
    }
    return ::testing::AssertionSuccess();
}

std::vector<Status> Reports(const Instance& instance) {
    std::vector<Status> out;
    for (const qvhost::LogEntry& e : instance.OutputStatuses(kGate)) {
        out.emplace_back(static_cast<uint32_t>(e.ptr), e.value);
    }
    return out;
}

// Clocks in [from, to).
std::vector<uint32_t> Span(uint32_t from, uint32_t to) {
    std::vector<uint32_t> out;
    for (uint32_t c = from; c < to; ++c) out.push_back(c);
    return out;
}

// ---------------------------------------------------------------------------
// Static input with one-time changes at their clocks. The module sleeps from
// 2 blocks after the start until the first change wakes it, and again from
// `asleep_from` (hand-worked: the first call that starts with the gate low
// once the countdown of one block after the last event has run out).

struct Change {
    uint32_t clock;
    float value;
};

struct PulseCase {
    const char* name;
    int32_t block;
    float start;
    int16_t retrigger;
    std::vector<Change> changes;
    std::vector<Range> high;
    std::vector<Status> reports;  // besides the two at clock 0 (input and Retrigger events)
    uint32_t asleep_from;
    uint32_t length;
};

void PrintTo(const PulseCase& c, std::ostream* os) { *os << c.name; }

constexpr int32_t kOne = PS_ONE_CHANGE;

std::vector<PulseCase> PulseCases() {
    return {
        // Block 1024: 2049 samples of 1.0 from the change sample.
        {"ChangeBlock1024", 1024, 0.2f, 0, {{3172, 0.3f}}, {{3172, 5221}},
         {{3172, kOne}, {5221, kOne}}, 7168, 8192},
        // Block 64: 129 samples.
        {"ChangeBlock64", 64, 0.2f, 0, {{202, 0.3f}}, {{202, 331}}, {{202, kOne}, {331, kOne}}, 448, 640},
        {"ChangeAtBlockStart", 64, 0.2f, 0, {{256, 0.3f}}, {{256, 385}}, {{256, kOne}, {385, kOne}}, 512, 640},
        // A second change 100 samples in extends the pulse; one end report.
        {"SecondChangeExtends", 64, 0.2f, 0, {{202, 0.3f}, {302, 0.4f}}, {{202, 431}},
         {{202, kOne}, {302, kOne}, {431, kOne}}, 512, 640},
        // Unchanged value re-sent while idle: 2 blocks of 1.0, no end report.
        {"RetriggerWhileIdle", 64, 0.2f, 1, {{202, 0.2f}}, {{202, 330}}, {{202, kOne}}, 448, 640},
        {"NoRetriggerNoPulse", 64, 0.2f, 0, {{202, 0.2f}}, {}, {{202, kOne}}, 320, 640},
        // Re-sent during a pulse: 2 blocks of 1.0 from the retrigger, then the end report.
        {"RetriggerDuringPulse", 64, 0.2f, 1, {{202, 0.3f}, {302, 0.3f}}, {{202, 430}},
         {{202, kOne}, {302, kOne}, {430, kOne}}, 512, 640},
        // The start-up value never pulses, not even with Retrigger.
        {"StartUpNeverPulses", 64, 0.2f, 1, {}, {}, {}, 128, 640},
        {"NaNIsNoChange", 64, 0.2f, 0, {{202, kNaN}, {302, 0.2f}}, {}, {{202, kOne}, {302, kOne}}, 384, 640},
        {"ChangeAfterNaN", 64, 0.2f, 0, {{202, kNaN}, {302, 0.5f}}, {{302, 431}},
         {{202, kOne}, {302, kOne}, {431, kOne}}, 512, 640},
        // A NaN reference taken at start-up does not hide the next real value.
        {"NaNAtStartUp", 64, kNaN, 0, {{202, 0.5f}}, {{202, 331}}, {{202, kOne}, {331, kOne}}, 448, 640},
        {"NegativeZeroIsNoChange", 64, 0.0f, 0, {{202, -0.0f}}, {}, {{202, kOne}}, 320, 640},
    };
}

class ChangePulseTable : public ChangePulse, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(ChangePulseTable, GateReportsAndSleep) {
    const PulseCase& c = GetParam();
    auto instance = Make(c.block, Source::Constant(c.start, PS_STATIC), c.retrigger);
    ASSERT_NE(instance, nullptr);
    for (const Change& change : c.changes) {
        instance->Schedule(PinChange::Value(change.clock, kIn, PinValue::Float(change.value)));
    }
    instance->RunFor(c.length);

    const std::vector<float>& gate = instance->Output(kGate);
    ASSERT_EQ(gate.size(), c.length);
    EXPECT_TRUE(GateIs(gate, c.high));

    std::vector<Status> reports = {{0, kOne}, {0, kOne}};
    reports.insert(reports.end(), c.reports.begin(), c.reports.end());
    EXPECT_EQ(Reports(*instance), reports);

    const uint32_t first_sleep = 2 * static_cast<uint32_t>(c.block);
    std::vector<uint32_t> slept = Span(first_sleep, c.changes.empty() ? c.length : c.changes[0].clock);
    if (!c.changes.empty()) {
        const std::vector<uint32_t> later = Span(c.asleep_from, c.length);
        slept.insert(slept.end(), later.begin(), later.end());
    }
    EXPECT_EQ(instance->slept_clocks(), slept);
}

INSTANTIATE_TEST_SUITE_P(Table, ChangePulseTable, ::testing::ValuesIn(PulseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the input retriggers: switching Retrigger on is no pulse.
TEST_F(ChangePulse, RetriggerParameterEventGivesNoPulse) {
    auto instance = Make(64, Source::Constant(0.2f, PS_STATIC), 0);
    ASSERT_NE(instance, nullptr);
    instance->Schedule(PinChange::Value(202, kRetrigger, PinValue::Choice(1)));
    instance->RunFor(640);
    EXPECT_TRUE(GateIs(instance->Output(kGate), {}));
    EXPECT_EQ(Reports(*instance), (std::vector<Status>{{0, kOne}, {0, kOne}, {202, kOne}}));
    std::vector<uint32_t> slept = Span(128, 202);
    const std::vector<uint32_t> later = Span(320, 640);
    slept.insert(slept.end(), later.begin(), later.end());
    EXPECT_EQ(instance->slept_clocks(), slept);
}

// ---------------------------------------------------------------------------
// Streaming input: a pulse at every change of value, never a sleep request.

// Steps up by 0.1 every 300 samples.
float Staircase(uint32_t clock) { return static_cast<float>(clock / 300) * 0.1f; }

TEST_F(ChangePulse, StreamingInputPulsesOnEveryChangeAndNeverSleeps) {
    auto instance = Make(64, Source::Generator(Staircase, PS_STREAMING));
    ASSERT_NE(instance, nullptr);
    instance->RunFor(1280);
    EXPECT_TRUE(GateIs(instance->Output(kGate), {{300, 429}, {600, 729}, {900, 1029}, {1200, 1280}}));
    EXPECT_TRUE(qvhost::Callbacks(instance->log(), HC_SLEEP).empty());
    const std::vector<Status> reports = {{0, PS_STREAMING}, {0, PS_STREAMING},
                                         {429, kOne},       {729, kOne}, {1029, kOne}};
    EXPECT_EQ(Reports(*instance), reports);
}

TEST_F(ChangePulse, StreamingThenStaticSleepsOnceTheGateIsLow) {
    auto instance = Make(64, Source::Generator(Staircase, PS_STREAMING));
    ASSERT_NE(instance, nullptr);
    instance->Schedule(PinChange::Status(700, kIn, PS_STATIC));
    instance->RunFor(1280);
    // 700 + 64 = 764 ends in call 704..767, which starts high (pulse 600..728);
    // call 768..831 starts low and asks.
    EXPECT_EQ(instance->slept_clocks(), Span(832, 1280));
    const std::vector<Status> reports = {{0, PS_STREAMING}, {0, PS_STREAMING}, {429, kOne},
                                         {700, kOne},       {729, kOne}};
    EXPECT_EQ(Reports(*instance), reports);
}

// ---------------------------------------------------------------------------
// The first run takes the reference value and writes its first output
// sample only, whatever the input's status.

class ChangePulseFirstRun : public ChangePulse, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ChangePulseFirstRun, WritesOnlyTheFirstSample) {
    auto instance = Make(64, Source::Constant(0.7f, GetParam()));
    ASSERT_NE(instance, nullptr);
    float* gate = instance->Buffer(kGate);
    for (int32_t i = 0; i < 64; ++i) gate[i] = 7.0f;
    instance->RunBlock();
    const std::vector<float>& out = instance->Output(kGate);
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(out[0], 0.0f);
    for (size_t i = 1; i < out.size(); ++i) ASSERT_EQ(out[i], 7.0f) << i;
    instance->RunBlock();
    for (size_t i = 64; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

INSTANTIATE_TEST_SUITE_P(Statuses, ChangePulseFirstRun, ::testing::Values(PS_STATIC, PS_STREAMING));

// ---------------------------------------------------------------------------
// Sleep requests: repeated on later calls, withheld while an event is queued.

TEST_F(ChangePulse, RepeatsTheSleepRequestOnEveryLaterCall) {
    auto instance = Make(64, Source::Constant(0.2f, PS_STATIC));
    ASSERT_NE(instance, nullptr);
    instance->RunFor(3 * 64);
    ASSERT_TRUE(instance->asleep());
    ASSERT_EQ(qvhost::Callbacks(instance->log(), HC_SLEEP).size(), 1u);
    instance->Dispatch(OP_RESUME);
    for (int call = 0; call < 3; ++call) instance->CallProcess(0, 64);
    EXPECT_EQ(qvhost::Callbacks(instance->log(), HC_SLEEP).size(), 4u);
}

TEST_F(ChangePulse, NoSleepWhileAnEventIsQueued) {
    auto instance = Make(64, Source::Constant(0.2f, PS_STATIC));
    ASSERT_NE(instance, nullptr);
    instance->DeliverEvent(QvEvent{5 * 64 + 3, EV_DATA, 0, 0, nullptr, nullptr});
    instance->RunFor(8 * 64);
    EXPECT_EQ(instance->slept_clocks(), Span(6 * 64, 8 * 64));  // call 323..383 asks
    EXPECT_EQ(qvhost::Callbacks(instance->log(), HC_SLEEP).size(), 1u);
}

}  // namespace
