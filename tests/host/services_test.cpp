// Host services the module asks for: file paths, pin count and buffers,
// buffer start clock, unknown opcodes; raw record access; real-time marks.
#include <gtest/gtest.h>

#include <cstring>

#include "probe_support.h"

namespace {

using namespace hosttest;
using qvhost::Instance;
using qvhost::InstanceOptions;
using qvhost::PinChange;
using qvhost::PinValue;

// One text and the lengths expected back for it. Both lengths leave out the terminator, so
// "exactly" just fits the 8-byte buffer with 7, while 400 characters are cut to 7 and 299.
struct PathCase {
    std::string text;
    int32_t small_length;  // what fits an 8-byte buffer with its terminator
    int32_t full_length;   // what fits the 300-byte buffer
};

// Found by GoogleTest through argument lookup when it prints a parameter. Only the first 24
// characters are shown, which keeps the 400-character case readable.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.text.substr(0, 24) << '"'; }

class FilePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(FilePath, CopiedTruncatedAndAlwaysTerminated) {
    InstanceOptions o;
    o.block_size = 16;
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    probe->Schedule(PinChange::Value(4, kFile, PinValue::Text(GetParam().text)));
    probe->RunBlock();
    const auto paths = Probes(probe->log(), HPROBE_PATH);
    ASSERT_EQ(paths.size(), 4u);  // the initial status event and the change
    // Each event for the file pin yields two entries, the small buffer first and then the full
    // one. Entries 0 and 1 come from the status event at clock 0, entries 2 and 3 from the change
    // at clock 4.
    const auto& small = paths[2];
    const auto& full = paths[3];
    EXPECT_EQ(small.index, 8);
    EXPECT_EQ(small.value, GetParam().small_length);
    EXPECT_EQ(small.opt, 1.0f) << "bytes behind the buffer were written";
    // The entry carries an address, not a copy of the text, so the probe's buffer must still hold
    // the path after the block has run.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(small.ptr)), GetParam().text.substr(0, 7));
    EXPECT_EQ(full.value, GetParam().full_length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(full.ptr)), GetParam().text.substr(0, 299));
    // Truncation affects only the module's copy; the host keeps the whole text, all 400 characters
    // of the longest case.
    EXPECT_EQ(probe->Text(kFile), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, FilePath,
                         ::testing::Values(PathCase{"", 0, 0}, PathCase{"a.wav", 5, 5},
                                           PathCase{"exactly", 7, 7}, PathCase{"/tmp/long name.wav", 7, 18},
                                           PathCase{std::string(400, 'p'), 7, 299}));

TEST(PinCount, ExtraHostPinsRepeatTheLastAndGetTheirOwnBuffers) {
    InstanceOptions o;
    o.block_size = 8;
    // The probe describes seven pins, 0 to 6, so a host count of 10 adds pins 7, 8 and 9 as
    // repeats of pin 6.
    o.host_pin_count = 10;
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->host_pin_count(), 10);
    ASSERT_EQ(probe->pins().size(), 10u);
    EXPECT_FALSE(probe->pins()[6].repeated);
    for (int i = 7; i < 10; ++i) {
        EXPECT_TRUE(probe->pins()[i].repeated);
        EXPECT_EQ(probe->pins()[i].name, "Extra");
        EXPECT_EQ(probe->pins()[i].index, i);
    }
    const auto counts = qvhost::Callbacks(probe->log(), HC_PIN_COUNT);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].result, 10);
    EXPECT_EQ(counts[0].phase, qvhost::Phase::kOpen);
    const auto buffers = qvhost::Callbacks(probe->log(), HC_PIN_BUFFER);
    // One request each for pins 6 to 9, in that order, which is why entry i is compared with the
    // buffer of pin 6 + i.
    ASSERT_EQ(buffers.size(), 4u);
    for (size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_EQ(buffers[i].result, reinterpret_cast<intptr_t>(probe->Buffer(6 + static_cast<int32_t>(i))));
        EXPECT_NE(buffers[i].result, 0);
        EXPECT_EQ(buffers[i].result % 64, 0) << "a host-owned buffer starts on a cache line";
    }
    // A repeated input takes the described default: "5" volts = 0.5.
    probe->RunBlock();
    EXPECT_EQ(probe->Buffer(9)[0], 0.5f);
}

TEST(Services, BufferStartClockAndUnknownOpcodesAnswerFromTheRegistry) {
    InstanceOptions o;
    o.block_size = 16;
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    probe->RunFor(40);  // blocks at 0, 16, 32 (short)
    void* record = probe->record2();
    // The last block began at 32 and ran 8 samples, so its start clock stays 32 while the sample
    // clock has moved on to 40.
    EXPECT_EQ(Instance::HostCallback(record, HC_BUFFER_START_CLOCK, kIn, 0, nullptr, 0.0f), 32);
    EXPECT_EQ(Instance::HostCallback(record, HC_SAMPLE_CLOCK, 0, 0, nullptr, 0.0f), 40);
    EXPECT_EQ(Instance::HostCallback(record, 9999, 1, 2, nullptr, 3.0f), 0);
    // Pin 99 does not exist and the mode pin has no sample buffer; both requests are answered with
    // 0.
    EXPECT_EQ(Instance::HostCallback(record, HC_PIN_BUFFER, 99, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(Instance::HostCallback(record, HC_PIN_BUFFER, kMode, 0, nullptr, 0.0f), 0);
    // A request answered with 0 is still logged, with the pin it asked for.
    const auto& last = probe->log().back();
    EXPECT_EQ(last.opcode, HC_PIN_BUFFER);
    EXPECT_EQ(last.index, kMode);
    // An unknown record finds no instance.
    int stranger = 0;
    EXPECT_EQ(Instance::HostCallback(&stranger, HC_PIN_COUNT, 0, 0, nullptr, 0.0f), 0);
}

TEST(Raw, RecordFieldsAndRefusedDescriptor) {
    InstanceOptions o;
    o.block_size = 16;
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    const qvhost::RecordFields f = probe->Record();
    EXPECT_EQ(f.address, probe->record2());
    EXPECT_EQ(f.magic, 0x50524232);
    EXPECT_EQ(f.version, 1);
    EXPECT_NE(f.object, nullptr);
    EXPECT_NE(f.host_data, nullptr);
    EXPECT_EQ(f.process, reinterpret_cast<void*>(probe->record2()->process_function));
    QVProcessFunctionInfo info{};
    EXPECT_FALSE(probe->ProcessFunctionInfo(&info));
    EXPECT_EQ(probe->Dispatch(12345), 0);
}

TEST(Raw, ProcessAndEventAtAnyClock) {
    InstanceOptions o;
    o.block_size = 16;
    // Without the initial status events, the one event delivered by hand below is the only
    // possible source of a clock mismatch.
    o.initial_status_events = false;
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    probe->SetClock(1000);
    probe->CallProcess(3, 5);
    QvEvent e{};
    // Ten samples behind the clock set above. Direct delivery hands the stamp over unchanged, so
    // the probe reports 990, whereas a past event queued by the module is restamped to the current
    // clock.
    e.time_stamp = 990;
    e.event_type = EV_DATA;
    probe->DeliverEvent(e);
    ASSERT_EQ(probe->process_calls().size(), 1u);
    EXPECT_EQ(probe->process_calls()[0].clock, 1000u);
    // The offset places the samples in the buffer and does not move the clock: the call is
    // recorded at 1000, not 1003.
    EXPECT_EQ(probe->process_calls()[0].offset, 3);
    const auto mismatch = Probes(probe->log(), HPROBE_CLOCK_MISMATCH);
    ASSERT_EQ(mismatch.size(), 1u);
    EXPECT_EQ(mismatch[0].value, 990);
}

int g_entries = 0;
int g_exits = 0;
int g_max_depth = 0;

// The depth read on entry already counts the section being entered, so sections that never nest
// give a maximum of 1.
void CountRealtime(bool entering) {
    if (entering) {
        ++g_entries;
        g_max_depth = std::max(g_max_depth, qvhost::RealtimeDepth());
    } else {
        ++g_exits;
    }
}

TEST(Realtime, ProcessCallsAndEventsAreMarked) {
    InstanceOptions o;
    o.block_size = 16;
    o.initial_status_events = false;
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    probe->Schedule(PinChange::Status(4, kIn, PS_STREAMING));
    // Counters are cleared and the hook is set only once the probe exists, so nothing marked while
    // creating it is counted.
    g_entries = g_exits = g_max_depth = 0;
    qvhost::SetRealtimeHook(CountRealtime);
    probe->RunBlock();
    qvhost::SetRealtimeHook(nullptr);
    EXPECT_EQ(qvhost::RealtimeDepth(), 0);
    // Two calls and one event, each entered once and re-entered after every
    // host answer given from inside it.
    const size_t answers_inside = qvhost::Callbacks(probe->log(), HC_SAMPLE_CLOCK).size() +
                                  qvhost::Callbacks(probe->log(), HPROBE_PROCESS).size() +
                                  qvhost::Callbacks(probe->log(), HPROBE_EVENT).size();
    // The event at 4 cuts the block into calls of 4 and 12 samples, which with the event makes the
    // 3. Each host answer leaves the marked section and enters it again, adding one entry and one
    // exit.
    EXPECT_EQ(g_entries, static_cast<int>(3 + answers_inside));
    EXPECT_EQ(g_entries, g_exits);
    EXPECT_EQ(g_max_depth, 1);
}

}  // namespace
