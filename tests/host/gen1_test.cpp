// First-generation driving: events go into the module's queue with their
// stamps before the block's single process call; values ride in int_value2.
#include <gtest/gtest.h>

#include <cstring>

#include "probe_support.h"

namespace {

using namespace hosttest;
using qvhost::InstanceOptions;
using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

// Pin indices of host_probe1, used as keys for initial values and outputs and as the pin number an
// event carries in ptr.
enum { kIn1 = 0, kOut1 = 1, kGain1 = 2, kSleep1 = 3 };

// Gives the float's bit pattern as the integer that int_value2 carries; memcpy avoids the
// undefined behaviour of reading a float through an integer pointer.
int32_t Bits(float f) {
    int32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Feeds clock * 0.25 to the input. A small integer times a power of two is exact in float, so the
// tests can compare outputs with plain equality.
InstanceOptions Ramp(int32_t block) {
    InstanceOptions o;
    o.block_size = block;
    o.initial[kIn1] = PinValue::Samples(Source::Generator([](uint32_t c) { return static_cast<float>(c) * 0.25f; }));
    return o;
}

TEST(FirstGeneration, EventsQueuedBeforeTheBlockAndCutByTheModule) {
    auto probe = MakeProbe("host_probe1", Ramp(64));
    ASSERT_TRUE(probe);
    probe->Schedule(PinChange::Value(100, kGain1, PinValue::Float(0.5f)));
    probe->RunFor(192);

    // One process call per block.
    ASSERT_EQ(probe->process_calls().size(), 3u);
    // Even the block holding the change at 100 is one 64-frame call; the host does not cut it.
    for (const auto& c : probe->process_calls()) EXPECT_EQ(c.frames, 64);

    // Initial values ride in int_value2: Gain 1.0 as float bits, Sleep 0.
    std::vector<std::pair<int32_t, int32_t>> values;
    for (const auto& e : Probes(probe->log(), HPROBE_PIN_VALUE)) values.emplace_back(e.index, e.value);
    using V = std::pair<int32_t, int32_t>;
    EXPECT_EQ(values, (std::vector<V>{{kIn1, 0}, {kGain1, Bits(1.0f)}, {kSleep1, 0}, {kGain1, Bits(0.5f)}}));

    // The change reaches the queue ahead of the block holding its stamp, and
    // the module's runs split there.
    const auto trace = Trace(probe->log());
    // The block starts at 64, so the change at 100 leaves 100 - 64 = 36 frames before it and 64 -
    // 36 = 28 after. In the probe lines the number after @ is the entry's ptr, not the host clock.
    const std::vector<std::string> block1 = {"deliver 0@100", "probe 2000 0+100 @64", "probe 2004 0+36 @64",
                                             "probe 2006 2+" + std::to_string(Bits(0.5f)) + " @0",
                                             "probe 2004 36+28 @100"};
    // The five steps must be adjacent, so an extra traced step between them fails the search.
    auto at = std::search(trace.begin(), trace.end(), block1.begin(), block1.end());
    EXPECT_NE(at, trace.end());

    const auto& out = probe->Output(kOut1);
    ASSERT_EQ(out.size(), 192u);
    for (uint32_t c = 0; c < 192; ++c) ASSERT_EQ(out[c], c < 100 ? c * 0.25f : c * 0.125f) << c;
}

TEST(FirstGeneration, SleepsUntilAnEventThenResumesAtItsClock) {
    InstanceOptions o = Ramp(64);
    o.initial[kSleep1] = PinValue::Bool(true);
    auto probe = MakeProbe("host_probe1", o);
    ASSERT_TRUE(probe);
    probe->Schedule(PinChange::Value(100, kGain1, PinValue::Float(0.5f)));
    probe->RunFor(192);

    // With Sleep on, the module runs the first block, sleeps, and is called again just for the
    // rest of the block from 100: offset 100 - 64 = 36, 28 frames.
    ASSERT_EQ(probe->process_calls().size(), 2u);
    EXPECT_EQ(probe->process_calls()[1].clock, 100u);
    EXPECT_EQ(probe->process_calls()[1].offset, 36);
    EXPECT_EQ(probe->process_calls()[1].frames, 28);
    // The module's clock after OP_RESUME is the host's: 100.
    const auto resumed = qvhost::Callbacks(probe->log(), HPROBE_RESUMED);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].clock, 100u);
    const auto runs = Probes(probe->log(), HPROBE_PROCESS);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].ptr, 100);

    EXPECT_FALSE(probe->SleptAt(63));
    EXPECT_TRUE(probe->SleptAt(64));
    EXPECT_TRUE(probe->SleptAt(99));
    EXPECT_FALSE(probe->SleptAt(100));
    EXPECT_TRUE(probe->SleptAt(128));
    // Clocks 64 to 99 and 128 to 191; the last block is slept whole because the module sleeps
    // again after its call at 100.
    EXPECT_EQ(probe->slept_clocks().size(), 36u + 64u);

    const auto& out = probe->Output(kOut1);
    ASSERT_EQ(out.size(), 192u);
    for (uint32_t c = 0; c < 192; ++c) {
        float expected;
        // While asleep the output repeats the last processed sample: 63 * 0.25 = 15.75 up to clock
        // 99, and 127 * 0.125 = 15.875 from 128.
        if (c < 64) expected = c * 0.25f;
        else if (c < 100) expected = 63 * 0.25f;
        else if (c < 128) expected = c * 0.125f;
        else expected = 127 * 0.125f;
        ASSERT_EQ(out[c], expected) << c;
    }
}

// Shown block by block, unrecorded: the slept stretch from 64 holds the
// last value until the event at 100 wakes the module inside the block.
TEST(FirstGeneration, UnrecordedBlocksHoldWhereTheModuleSlept) {
    InstanceOptions o = Ramp(64);
    o.initial[kSleep1] = PinValue::Bool(true);
    o.record_sample_outputs = false;
    auto probe = MakeProbe("host_probe1", o);
    ASSERT_TRUE(probe);
    probe->Schedule(PinChange::Value(100, kGain1, PinValue::Float(0.5f)));
    for (uint32_t block = 0; block < 3; ++block) {
        probe->RunBlock();
        const float* samples = probe->BlockSamples(kOut1);
        ASSERT_NE(samples, nullptr);
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t c = block * 64 + i;
            const float expected = c < 64 ? c * 0.25f : c < 100 ? 63 * 0.25f : c < 128 ? c * 0.125f : 127 * 0.125f;
            ASSERT_EQ(samples[i], expected) << c;
        }
    }
    EXPECT_TRUE(probe->Output(kOut1).empty());
}

TEST(FirstGeneration, EventsSentAheadStayQueued) {
    InstanceOptions o = Ramp(16);
    // Keeps the initial statuses out of the queue, so the event delivered below is the only one in
    // it.
    o.initial_status_events = false;
    auto probe = MakeProbe("host_probe1", o);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->Dispatch(OP_EVENTS_EMPTY), 1);
    QvEvent e{};
    // Clock 40 lies in the third 16-sample block (32 to 47), so the event has to wait in the queue
    // through two whole blocks.
    e.time_stamp = 40;
    e.event_type = EV_PIN_STATUS;
    e.int_value = PS_ONE_CHANGE;
    e.int_value2 = Bits(2.0f);
    e.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(kGain1));
    probe->DeliverEvent(e);
    EXPECT_EQ(probe->Dispatch(OP_EVENTS_EMPTY), 0);
    probe->RunFor(48);
    EXPECT_EQ(probe->Dispatch(OP_EVENTS_EMPTY), 1);
    // The gain switches exactly at the stamp: 39 * 0.25 = 9.75 just before it, 40 * 0.25 * 2 = 20
    // on it.
    EXPECT_EQ(probe->Output(kOut1)[39], 39 * 0.25f);
    EXPECT_EQ(probe->Output(kOut1)[40], 40 * 0.5f);
}

}  // namespace
