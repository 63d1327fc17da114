// The patch engine with the host's probe plug-in: a sample input wired to
// a sample output reads it in place, and where the upstream module slept
// the held value reaches the input while the module's own buffer keeps
// what the module left in it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine.h"
#include "qvtest.h"

namespace {

// The probe's pins and modes (tests/host/fixtures).
constexpr int32_t kIn = 0, kOut = 1, kMode = 2;
constexpr int16_t kCopy = 0, kAccumulate = 1, kSleep = 2;

class Recorder : public qvcli::EngineListener {
public:
    explicit Recorder(size_t node) : node_(node) {}
    void Samples(size_t node, int32_t pin, uint32_t, const float* samples, size_t count) override {
        if (node == node_ && pin == kOut) out.insert(out.end(), samples, samples + count);
    }
    void Logged(size_t, const qvhost::LogEntry&) override {}
    void BlockDone(uint32_t, uint32_t) override {}
    std::vector<float> out;

private:
    size_t node_;
};

// Blocks of 32: "up" copies its ramp input and sleeps; from 32 to 63 it
// sleeps, so "down" must read its held 7.75; at 64 a mode change wakes it
// to add its input to what it left in its own buffer in block 0.
TEST(EngineWires, ASleepingModuleLendsItsHeldValueAndKeepsItsOwnBuffer) {
    auto probe = qvtest::LoadTestPlugin("host_probe2");
    ASSERT_TRUE(probe);
    std::vector<qvcli::NodeSetup> nodes(2);
    nodes[0].name = "up";
    nodes[0].plugin = probe;
    nodes[0].initial[kIn] = qvhost::PinValue::Samples(
        qvhost::Source::Generator([](uint32_t c) { return static_cast<float>(c) * 0.25f; }));
    nodes[0].initial[kMode] = qvhost::PinValue::Choice(kSleep);
    nodes[0].changes.push_back(qvhost::PinChange::Value(64, kMode, qvhost::PinValue::Choice(kAccumulate)));
    nodes[1].name = "down";
    nodes[1].plugin = probe;
    nodes[1].initial[kMode] = qvhost::PinValue::Choice(kCopy);
    qvcli::Engine engine(std::move(nodes), {{0, kOut, 1, kIn}}, 48000.0f, 32);
    Recorder recorder(1);
    engine.Run(96, recorder, nullptr);
    ASSERT_EQ(recorder.out.size(), 96u);
    for (uint32_t c = 0; c < 96; ++c) {
        const float expected = c < 32 ? c * 0.25f : c < 64 ? 31 * 0.25f : (2.0f * c - 64.0f) * 0.25f;
        ASSERT_EQ(recorder.out[c], expected) << "clock " << c;
    }
    EXPECT_EQ(engine.stats(0).slept_samples, 32u);
    EXPECT_EQ(engine.stats(0).process_calls, 2u);
    EXPECT_EQ(engine.stats(1).process_calls, 3u);
}

}  // namespace
