// A host that breaks the protocol: the frame reports each failed check as
// one line on stderr and the module keeps working.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "check_reports.h"
#include "qvhost.h"
#include "qvtest.h"

namespace {

using qvhost::Instance;
using qvhost::InstanceOptions;
using qvhost::PinValue;
using qvhost::Source;

// Runs each breach from a table against a fresh instance, captures stderr meanwhile and expects a
// single report naming the failed condition. The same instance is then opened, given a new input
// value and run on, and its output must show the new conversion. A table row picks the breach and
// whether the instance is already open when it happens.
constexpr int32_t kIn = 0;
constexpr int32_t kOut = 1;
constexpr int32_t kBlock = 64;

struct ProtocolCase {
    const char* name;
    bool open;                          // OP_OPEN inside Create
    void (*breach)(Instance& instance); // what the broken host does
    // Text of the failed check as the report must quote it, so rewording the check in the frame
    // means changing the row too.
    const char* condition;
};

void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.name; }

void ZeroLengthBlock(Instance& instance) { instance.CallProcess(0, 0); }

// Stamp 10 is late only because the test has already run two blocks, which puts the clock at 128.
void EventInThePast(Instance& instance) {
    instance.DeliverEvent(QvEvent{10, EV_PIN_STATUS, PS_STREAMING, 0, nullptr, nullptr});
}

// Stamp 0 is not in the past for an instance that has not run, so the time check holds and only
// the one for the pins fails.
void StatusBeforeOpen(Instance& instance) {
    instance.DeliverEvent(QvEvent{0, EV_PIN_STATUS, PS_STREAMING, 0, nullptr, nullptr});
    instance.CallProcess(0, kBlock);
}

const ProtocolCase kCases[] = {
    {"ZeroLengthBlock", true, ZeroLengthBlock, "sampleFrames > 0"},
    {"EventInThePast", true, EventInThePast, "p_event->time_stamp >= SampleClock()"},
    {"StatusBeforeOpen", false, StatusBeforeOpen, "m_pins != 0"},
};

class MsToVoltProtocol : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(MsToVoltProtocol, ReportsOneLineAndKeepsWorking) {
    const ProtocolCase& c = GetParam();
    auto plugin = qvtest::LoadPlugin("mstovolt");
    ASSERT_NE(plugin, nullptr);
    InstanceOptions options;
    options.block_size = kBlock;
    options.open = c.open;
    // A streaming input keeps the module from asking to sleep, so it is still being called when
    // the breach comes.
    options.initial[kIn] = PinValue::Samples(Source::Constant(100.0f, PS_STREAMING));
    auto instance = qvtest::CreateInstance(plugin, options);
    ASSERT_NE(instance, nullptr);
    if (c.open) instance->RunFor(2 * kBlock);

    // Only the breach runs inside the capture, so anything printed while loading or starting does
    // not count as a report.
    const std::vector<std::string> lines = qvtest::Lines(qvtest::Stderr([&] { c.breach(*instance); }));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(qvtest::IsCheckReport(lines[0], qvtest::kGen1FrameFile, c.condition)) << lines[0];

    // Still converting: a new value shows in the next block.
    instance->Open();
    // The change is stamped with the current clock because the cases reach this point after
    // different numbers of samples.
    const uint32_t next = instance->clock();
    instance->Schedule(qvhost::PinChange::Value(next, kIn, PinValue::Samples(Source::Constant(200.0f, PS_STREAMING))));
    instance->RunFor(2 * kBlock);
    const std::vector<float>& out = instance->Output(kOut);
    // Without this, an output that ended at or before next would skip the loop and pass unchecked.
    ASSERT_EQ(out.size(), next + 2u * kBlock);
    // 200 ms gives log2(2) = 1, so (1 + 6.666666) * 0.1 = 0.7666666. Working in long double and
    // rounding once allows the exact comparison below.
    const float expected = static_cast<float>(
        (std::log(200.0L * 0.01L) / std::log(2.0L) + 6.666666L) * 0.1L);
    for (size_t i = next; i < out.size(); ++i) ASSERT_EQ(out[i], expected) << i;
}

INSTANTIATE_TEST_SUITE_P(Table, MsToVoltProtocol, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
