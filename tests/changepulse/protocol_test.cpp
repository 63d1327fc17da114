// A host that breaks the protocol: the frame reports each failed check as
// one line on stderr and the module keeps detecting changes.
#include <gtest/gtest.h>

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

constexpr int32_t kIn = 0;
constexpr int32_t kGate = 1;
constexpr int32_t kBlock = 64;

struct ProtocolCase {
    const char* name;
    bool open;                          // OP_OPEN inside Create
    void (*breach)(Instance& instance); // what the broken host does
    const char* condition;
    size_t reports;                     // lines expected
};

void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.name; }

void ZeroLengthBlock(Instance& instance) { instance.CallProcess(0, 0); }

void EventInThePast(Instance& instance) {
    instance.DeliverEvent(QvEvent{10, EV_PIN_STATUS, PS_STREAMING, 0, nullptr, nullptr});
}

void ProcessBeforeOpen(Instance& instance) { instance.CallProcess(0, kBlock); }

// The event's pin lookup and then the first run's status look-up each find
// no pin table.
void StatusBeforeOpen(Instance& instance) {
    instance.DeliverEvent(QvEvent{0, EV_PIN_STATUS, PS_STREAMING, 0, nullptr, nullptr});
    instance.CallProcess(0, kBlock);
}

const ProtocolCase kCases[] = {
    {"ZeroLengthBlock", true, ZeroLengthBlock, "sampleFrames > 0", 1},
    {"EventInThePast", true, EventInThePast, "p_event->time_stamp >= SampleClock()", 1},
    {"ProcessBeforeOpen", false, ProcessBeforeOpen, "m_pins != 0", 1},
    {"StatusBeforeOpen", false, StatusBeforeOpen, "m_pins != 0", 2},
};

class ChangePulseProtocol : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(ChangePulseProtocol, ReportsEachFailedCheckAndKeepsWorking) {
    const ProtocolCase& c = GetParam();
    auto plugin = qvtest::LoadPlugin("changepulse");
    ASSERT_NE(plugin, nullptr);
    InstanceOptions options;
    options.block_size = kBlock;
    options.open = c.open;
    options.initial[kIn] = PinValue::Samples(Source::Constant(0.5f, PS_STREAMING));
    auto instance = qvtest::CreateInstance(plugin, options);
    ASSERT_NE(instance, nullptr);
    if (c.open) instance->RunFor(2 * kBlock);

    const std::vector<std::string> lines = qvtest::Lines(qvtest::Stderr([&] { c.breach(*instance); }));
    ASSERT_EQ(lines.size(), c.reports);
    for (const std::string& line : lines) {
        EXPECT_TRUE(qvtest::IsCheckReport(line, qvtest::kGen1FrameFile, c.condition)) << line;
    }

    // Still detecting: a change four blocks on gives a full pulse.
    instance->Open();
    const uint32_t change = instance->clock() + 4 * kBlock;
    instance->Schedule(qvhost::PinChange::Value(change, kIn, PinValue::Samples(Source::Constant(0.7f, PS_STREAMING))));
    instance->RunFor(change + 4 * kBlock - instance->clock());
    const std::vector<float>& gate = instance->Output(kGate);
    ASSERT_EQ(gate.size(), change + 4u * kBlock);
    for (uint32_t i = change - kBlock; i < gate.size(); ++i) {
        const bool high = i >= change && i < change + 2 * kBlock + 1;
        ASSERT_EQ(gate[i], high ? 1.0f : 0.0f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ChangePulseProtocol, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
