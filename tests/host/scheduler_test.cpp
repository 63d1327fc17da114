// Second-generation processing: blocks cut at event stamps, events the
// module queues, sleep and resume, persistent buffers, process switching.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "probe_support.h"

namespace {

using namespace hosttest;
using qvhost::Instance;
using qvhost::InstanceOptions;
using qvhost::Note;
using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::ProcessCall;
using qvhost::Source;

// Exact in binary: every product below is exact in single precision.
PinValue Ramp() {
    return PinValue::Samples(Source::Generator([](uint32_t c) { return static_cast<float>(c) * 0.25f; }));
}

InstanceOptions Options(int32_t block, int16_t mode) {
    InstanceOptions o;
    o.block_size = block;
    o.initial[kIn] = Ramp();
    o.initial[kMode] = PinValue::Choice(mode);
    return o;
}

std::vector<std::pair<uint32_t, int32_t>> Calls(const Instance& instance) {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (const ProcessCall& c : instance.process_calls()) out.emplace_back(c.clock, c.frames);
    return out;
}

TEST(BlockCutting, EventStampSplitsTheBlockAndTheValueAppliesFromItsClock) {
    auto probe = MakeProbe("host_probe2", Options(64, MODE_COPY));
    ASSERT_TRUE(probe);
    probe->Schedule(PinChange::Value(100, kGain, PinValue::Float(0.5f)));
    probe->RunFor(192);

    using Call = std::pair<uint32_t, int32_t>;
    EXPECT_EQ(Calls(*probe), (std::vector<Call>{{0, 64}, {64, 36}, {100, 28}, {128, 64}}));
    const auto& out = probe->Output(kOut);
    ASSERT_EQ(out.size(), 192u);
    for (uint32_t c = 0; c < 192; ++c) {
        const float expected = c < 100 ? c * 0.25f : c * 0.125f;
        ASSERT_EQ(out[c], expected) << "clock " << c;
    }
    // The module's clock during a call is the call's first sample, and
    // during the event the event's stamp.
    for (const auto& e : Probes(probe->log(), HPROBE_PROCESS)) {
        EXPECT_EQ(e.ptr, static_cast<intptr_t>(e.clock));
    }
    EXPECT_TRUE(Probes(probe->log(), HPROBE_CLOCK_MISMATCH).empty());
    const auto offsets = probe->process_calls();
    EXPECT_EQ(offsets[2].offset, 36);
}

TEST(BlockCutting, SeveralEventsAtOneClockArriveInOrderWithoutSamplesBetween) {
    auto probe = MakeProbe("host_probe2", Options(64, MODE_COPY));
    ASSERT_TRUE(probe);
    probe->Schedule(PinChange::Value(30, kGain, PinValue::Float(2.0f)));
    probe->Schedule(PinChange::Status(30, kIn, PS_STREAMING));
    probe->Schedule(PinChange::Value(30, kGain, PinValue::Float(4.0f)));
    probe->ClearLog();
    probe->RunBlock();

    const std::vector<std::string> expected = {
        // initial statuses at clock 0 for inputs and parameters
        "deliver 0@0", "probe 2000 0+0 @0", "deliver 0@0", "probe 2000 0+0 @0", "deliver 0@0",
        "probe 2000 0+0 @0", "probe 2003 8+0 @" , "probe 2003 300+0 @", "deliver 0@0", "probe 2000 0+0 @0",
        "deliver 0@0", "probe 2000 0+0 @0",
        "probe 2004 0+30 @0",
        "deliver 0@30", "probe 2000 0+30 @30", "deliver 0@30", "probe 2000 0+30 @30", "deliver 0@30",
        "probe 2000 0+30 @30",
        "probe 2004 30+34 @30"};
    auto trace = Trace(probe->log());
    // The path probes carry buffer addresses; compare without them.
    for (auto& line : trace) {
        if (line.rfind("probe 2003", 0) == 0) line = line.substr(0, line.find('@') + 1);
    }
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(probe->Output(kOut)[29], 29 * 0.25f);
    EXPECT_EQ(probe->Output(kOut)[30], 30 * 0.25f * 4.0f);
}

TEST(InitialStatus, EveryInputAndParameterAtClockZeroWithItsStatus) {
    auto probe = MakeProbe("host_probe2", Options(16, MODE_COPY));
    ASSERT_TRUE(probe);
    probe->RunBlock();
    std::vector<std::pair<intptr_t, int32_t>> seen;
    for (const auto& e : qvhost::Notes(probe->log(), Note::kEventDelivered)) {
        EXPECT_EQ(e.event.time_stamp, 0u);
        seen.emplace_back(reinterpret_cast<intptr_t>(e.event.ptr), e.event.int_value);
    }
    using Seen = std::pair<intptr_t, int32_t>;
    EXPECT_EQ(seen, (std::vector<Seen>{{kIn, PS_STREAMING},
                                       {kMode, PS_STATIC},
                                       {kFile, PS_STATIC},
                                       {kGain, PS_STATIC},
                                       {kExtra, PS_STATIC}}));
}

TEST(InitialStatus, CanBeSuppressed) {
    InstanceOptions o = Options(16, MODE_COPY);
    o.initial_status_events = false;
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    probe->RunFor(32);
    EXPECT_TRUE(qvhost::Notes(probe->log(), Note::kEventDelivered).empty());
    EXPECT_EQ(probe->process_call_count(), 2u);
}

TEST(ModuleEvents, DeliveredAtTheirStampsAcrossBlocksAndPastOnesAtOnce) {
    auto probe = MakeProbe("host_probe2", Options(64, MODE_COPY));
    ASSERT_TRUE(probe);
    // Queue mode makes the module queue a member call at +10 (which then
    // re-queues itself every 25 samples, four calls), data at +3 and data
    // stamped 5 samples in the past.
    probe->Schedule(PinChange::Value(40, kMode, PinValue::Choice(MODE_QUEUE)));
    probe->RunFor(192);

    std::vector<int32_t> members;
    for (const auto& e : Probes(probe->log(), HPROBE_MEMBER)) members.push_back(e.value);
    EXPECT_EQ(members, (std::vector<int32_t>{50, 75, 100, 125}));
    EXPECT_TRUE(Probes(probe->log(), HPROBE_CLOCK_MISMATCH).empty());

    const auto restamped = qvhost::Notes(probe->log(), Note::kEventRestamped);
    ASSERT_EQ(restamped.size(), 1u);
    EXPECT_EQ(restamped[0].event.time_stamp, 35u);
    EXPECT_EQ(restamped[0].clock, 40u);

    std::vector<uint32_t> starts;
    for (const ProcessCall& c : probe->process_calls()) starts.push_back(c.clock);
    EXPECT_EQ(starts, (std::vector<uint32_t>{0, 40, 43, 50, 64, 75, 100, 125, 128}));
    for (const auto& e : qvhost::Notes(probe->log(), Note::kEventDelivered)) {
        EXPECT_EQ(e.event.time_stamp, e.clock);
    }
}

TEST(ModuleEvents, AModuleThatRequeuesAtItsOwnClockCannotHangTheHost) {
    auto probe = MakeProbe("host_probe2", Options(16, MODE_COPY));
    ASSERT_TRUE(probe);
    probe->Schedule(PinChange::Value(8, kMode, PinValue::Choice(MODE_FLOOD)));
    probe->RunBlock();
    EXPECT_EQ(probe->clock(), 16u);
    const auto deferred = qvhost::Notes(probe->log(), Note::kEventsDeferred);
    ASSERT_FALSE(deferred.empty());
    EXPECT_EQ(deferred[0].clock, 8u);
    // The mode event itself is the first delivery at clock 8.
    EXPECT_EQ(Probes(probe->log(), HPROBE_MEMBER).size(), static_cast<size_t>(qvhost::kMaxEventsPerClock - 1));
    ASSERT_EQ(probe->process_calls().size(), 2u);
    EXPECT_EQ(probe->process_calls()[1].clock, 8u);
}

TEST(Sleep, NoCallsUntilTheNextEventThenResumeFirstAndOutputHolds) {
    auto probe = MakeProbe("host_probe2", Options(32, MODE_SLEEP));
    ASSERT_TRUE(probe);
    probe->Schedule(PinChange::Value(70, kGain, PinValue::Float(3.0f)));
    probe->RunFor(128);

    using Call = std::pair<uint32_t, int32_t>;
    EXPECT_EQ(Calls(*probe), (std::vector<Call>{{0, 32}, {70, 26}}));
    std::vector<uint32_t> expected_slept;
    for (uint32_t c = 32; c < 70; ++c) expected_slept.push_back(c);
    for (uint32_t c = 96; c < 128; ++c) expected_slept.push_back(c);
    EXPECT_EQ(probe->slept_clocks(), expected_slept);
    EXPECT_TRUE(probe->SleptAt(69));
    EXPECT_FALSE(probe->SleptAt(70));

    // OP_RESUME (index 0) reaches the module before the event that woke it.
    std::vector<std::string> around;
    for (const auto& line : Trace(probe->log())) {
        if (line.find("@70") != std::string::npos || line.find("2002") != std::string::npos) around.push_back(line);
    }
    EXPECT_EQ(around, (std::vector<std::string>{"resumed@70", "probe 2002 0+0 @0", "deliver 0@70",
                                                "probe 2000 0+70 @70", "probe 2004 6+26 @70", "sleep@70"}));

    const auto& out = probe->Output(kOut);
    ASSERT_EQ(out.size(), 128u);
    for (uint32_t c = 0; c < 128; ++c) {
        float expected;
        if (c < 32) expected = c * 0.25f;
        else if (c < 70) expected = 31 * 0.25f;
        else if (c < 96) expected = c * 0.25f;
        else expected = 95 * 0.25f;
        ASSERT_EQ(out[c], expected) << "clock " << c;
    }
}

// Taking the results block by block hands over exactly what one long
// record would hold, sleep holds across a take included.
TEST(Sleep, TakenInPiecesTheOutputAndSleptClocksMatchOneRecord) {
    auto whole = MakeProbe("host_probe2", Options(32, MODE_SLEEP));
    auto pieces = MakeProbe("host_probe2", Options(32, MODE_SLEEP));
    ASSERT_TRUE(whole && pieces);
    for (auto* p : {whole.get(), pieces.get()}) p->Schedule(PinChange::Value(70, kGain, PinValue::Float(3.0f)));
    whole->RunFor(128);
    std::vector<float> out;
    std::vector<uint32_t> slept;
    std::vector<uint32_t> reused = {12345};  // whatever it held goes
    for (int block = 0; block < 4; ++block) {
        pieces->RunBlock();
        std::vector<float> part;
        pieces->TakeOutput(kOut, &part);
        EXPECT_EQ(part.size(), 32u) << "block " << block;
        out.insert(out.end(), part.begin(), part.end());
        // Both forms of the take, in turn.
        if (block % 2 == 0) {
            pieces->TakeSleptClocks(&reused);
        } else {
            reused = pieces->TakeSleptClocks();
        }
        slept.insert(slept.end(), reused.begin(), reused.end());
        EXPECT_TRUE(pieces->Output(kOut).empty());
        EXPECT_TRUE(pieces->slept_clocks().empty());
    }
    EXPECT_EQ(out, whole->Output(kOut));
    EXPECT_EQ(slept, whole->slept_clocks());
}

// Unrecorded, each block's samples are shown where they lie: the pin buffer
// itself for a block processed throughout, else a copy holding the last
// value where the module slept (also across the block edge at 32 and 96).
TEST(Sleep, ShownBlockByBlockTheOutputHoldsAsARecordWould) {
    InstanceOptions o = Options(32, MODE_SLEEP);
    o.record_sample_outputs = false;
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    probe->Schedule(PinChange::Value(70, kGain, PinValue::Float(3.0f)));
    EXPECT_EQ(probe->BlockSamples(kOut), nullptr);  // nothing run yet
    for (uint32_t block = 0; block < 4; ++block) {
        probe->RunBlock();
        const float* samples = probe->BlockSamples(kOut);
        ASSERT_NE(samples, nullptr) << "block " << block;
        EXPECT_EQ(samples == probe->Buffer(kOut), block == 0) << "block " << block;
        for (uint32_t i = 0; i < 32; ++i) {
            const uint32_t c = block * 32 + i;
            const float expected = c < 32 ? c * 0.25f : c < 70 ? 31 * 0.25f : c < 96 ? c * 0.25f : 95 * 0.25f;
            ASSERT_EQ(samples[i], expected) << "clock " << c;
        }
    }
    EXPECT_TRUE(probe->Output(kOut).empty());
    EXPECT_EQ(probe->Output(kLevel).size(), 128u);  // value outputs are still recorded
    EXPECT_EQ(probe->BlockSamples(kLevel), nullptr);
}

// Counted instead of listed, as a long run keeps them: the calls at 0 and 70
// and the clocks slept from 32 to 69 and from 96 to 127 of the run above.
TEST(Sleep, CountedWithoutARecordTheCallsAndSleptClocksAddUp) {
    InstanceOptions o = Options(32, MODE_SLEEP);
    o.record_calls_and_sleeps = false;
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    probe->Schedule(PinChange::Value(70, kGain, PinValue::Float(3.0f)));
    probe->RunFor(128);
    EXPECT_TRUE(probe->process_calls().empty());
    EXPECT_TRUE(probe->slept_clocks().empty());
    EXPECT_EQ(probe->process_call_count(), 2u);
    EXPECT_EQ(probe->slept_count(), (70u - 32u) + (128u - 96u));
}

TEST(Buffers, OutputsPersistBetweenBlocks) {
    InstanceOptions o = Options(16, MODE_ACCUMULATE);
    o.initial[kIn] = PinValue::Float(0.25f);
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    probe->RunFor(64);
    const auto& out = probe->Output(kOut);
    ASSERT_EQ(out.size(), 64u);
    for (uint32_t c = 0; c < 64; ++c) ASSERT_EQ(out[c], 0.25f * static_cast<float>(c / 16 + 1)) << c;
}

// A buffer the caller provides is the module's, and a still input is
// written into it every block, since others may write it between blocks.
TEST(Buffers, AProvidedBufferIsTheModulesAndRefilledEveryBlock) {
    std::vector<float> mine(16, -1.0f);
    InstanceOptions o = Options(16, MODE_COPY);
    o.initial[kIn] = PinValue::Float(0.25f);
    o.buffers[kIn] = mine.data();
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->Buffer(kIn), mine.data());
    probe->RunBlock();
    EXPECT_EQ(mine, std::vector<float>(16, 0.25f));
    std::fill(mine.begin(), mine.end(), 9.0f);
    probe->RunBlock();
    EXPECT_EQ(probe->Output(kOut), std::vector<float>(32, 0.25f));
}

TEST(ProcessFunction, ReReadAfterTheModuleSwitchesIt) {
    auto probe = MakeProbe("host_probe2", Options(16, MODE_SWITCH));
    ASSERT_TRUE(probe);
    probe->RunFor(48);
    const auto& out = probe->Output(kOut);
    ASSERT_EQ(out.size(), 48u);
    for (uint32_t c = 0; c < 48; ++c) ASSERT_EQ(out[c], c < 16 ? 1.0f : 2.0f) << c;
    const auto changes = qvhost::Notes(probe->log(), Note::kProcessChanged);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NE(changes[0].ptr, changes[1].ptr);
    EXPECT_EQ(changes[1].clock, 16u);
    EXPECT_EQ(qvhost::Callbacks(probe->log(), HC_PROCESS_CHANGED).size(), 2u);  // Open and the switch
}

TEST(Clock, SampleClockIsTheFirstSampleOfEveryCall) {
    auto probe = MakeProbe("host_probe2", Options(32, MODE_CLOCK));
    ASSERT_TRUE(probe);
    for (uint32_t c : {5u, 17u, 33u, 64u, 90u}) probe->Schedule(PinChange::Status(c, kIn, PS_STREAMING));
    probe->RunFor(100);  // three blocks and a short one
    const auto& out = probe->Output(kOut);
    ASSERT_EQ(out.size(), 100u);
    for (uint32_t c = 0; c < 100; ++c) ASSERT_EQ(out[c], static_cast<float>(c)) << c;
    EXPECT_EQ(probe->clock(), 100u);
}

TEST(Stepping, ChangesBetweenBlocksAndCloseMidRun) {
    InstanceOptions o = Options(16, MODE_COPY);
    o.initial[kIn] = PinValue::Float(0.5f);
    auto probe = MakeProbe("host_probe2", o);
    ASSERT_TRUE(probe);
    probe->RunBlock();
    probe->Schedule(PinChange::Value(probe->clock(), kIn, PinValue::Float(0.75f)));
    probe->RunBlock();
    probe->SetValue(kGain, PinValue::Float(2.0f));  // no event, written at once
    probe->RunBlock();
    EXPECT_EQ(probe->Output(kOut)[15], 0.5f);
    EXPECT_EQ(probe->Output(kOut)[16], 0.75f);
    EXPECT_EQ(probe->Output(kOut)[32], 1.5f);
    // The float output is the member's value after each run.
    EXPECT_EQ(probe->Output(kLevel)[40], 1.5f);

    EXPECT_EQ(probe->Close(), 1);
    EXPECT_TRUE(probe->closed());
    probe->RunBlock();
    EXPECT_EQ(probe->clock(), 48u);
    EXPECT_EQ(probe->Record().address, nullptr);
    EXPECT_EQ(probe->Dispatch(OP_RESUME), 0);
}

}  // namespace
