// Long runs against the independent model: every process call the host
// made is replayed through it, and the output must agree sample for sample
// across changing block sizes, call splits at mode changes, parameter
// changes between calls, silent stretches, idling and bad samples.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hall8_support.h"
#include "qvhost.h"
#include "qvtest.h"

namespace hall8 {
namespace {

// Deterministic noise in [-1, 1) from the clock.
float Noise(uint32_t clock) {
    uint32_t h = clock * 2654435761u + 0x9E3779B9u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(static_cast<int32_t>(h)) / 2147483648.0f;
}

float Input(uint32_t c) {
    if (c < 20000) return 0.3f * Noise(c);
    if (c < 60000) return 0.0f;  // the tail rings out, then every sample idles
    if (c < 80000) return c % 1733 < 40 ? 0.5f * Noise(c) : 0.0f;  // short bursts
    if (c % 997 == 0) return std::numeric_limits<float>::quiet_NaN();
    if (c % 1999 == 0) return std::numeric_limits<float>::infinity();
    if (c % 4999 == 0) return 3.0e38f;
    if (c < 110000) return 0.2f * Noise(c);
    return c < 115000 ? 0.0f : 0.1f;
}

float Size(uint32_t c) {
    if (c >= 20000 && c < 60000) return Volts(-30);  // g = 0.2: a short tail
    if (c >= 100000 && c < 105000) return Volts(-120);  // below the floor
    return static_cast<float>(0.5 + 0.45 * std::sin(c / 7000.0));
}

float Damp(uint32_t c) {
    if (c >= 90000 && c < 92000) return -0.3f;
    return static_cast<float>(0.55 + 0.6 * std::sin(c / 3100.0));
}

struct ModeChange {
    uint32_t clock;
    int32_t mode;
};
const ModeChange kModeChanges[] = {{5000, kModeB},  {12345, kModeA}, {30000, 3},
                                   {31000, kModeB}, {70001, kModeA}, {70777, kModeB},
                                   {90001, 0},      {95000, kModeA}};

int32_t ModeAt(uint32_t c) {
    int32_t mode = kModeA;
    for (const ModeChange& m : kModeChanges) {
        if (m.clock <= c) mode = m.mode;
    }
    return mode;
}

using qvtest::Build;

std::shared_ptr<qvhost::Plugin> PluginFor(Build build) { return qvtest::LoadBuild("hall8", build); }

struct RunShape {
    float rate;
    int32_t block_size;
    Build build;
};

// The product at four rates and block sizes, each pinned build at three.
std::vector<RunShape> RunShapes() {
    std::vector<RunShape> shapes = {{48000.0f, 64, Build::kShipped}};
    for (Build build : qvtest::kEveryBuild) {
        shapes.push_back({44100.0f, 128, build});
        shapes.push_back({96000.0f, 1000, build});
        shapes.push_back({22050.0f, 17, build});
    }
    return shapes;
}

class Hall8Reference : public ::testing::TestWithParam<RunShape> {
protected:
    void SetUp() override { QVTEST_SKIP_UNLESS_RUNNABLE(GetParam().build); }
};

TEST_P(Hall8Reference, LongRunMatchesTheModelSampleForSample) {
    const RunShape shape = GetParam();
    Signals s;
    s.input = Input;
    s.size = Size;
    s.damp = Damp;
    s.mode = ModeAt;
    auto instance = MakeInstance(s, shape.rate, shape.block_size, PluginFor(shape.build));
    ASSERT_TRUE(instance);
    for (const ModeChange& m : kModeChanges) {
        instance->Schedule(qvhost::PinChange::Value(m.clock, kMode, qvhost::PinValue::Choice(m.mode)));
    }
    // Blocks of changing length, so each buffer position sees outputs of
    // different earlier clocks.
    const int32_t lengths[] = {1, 7, shape.block_size, 3, shape.block_size / 2 + 1, 64, 2, 50};
    constexpr uint32_t kLength = 130000;
    for (size_t i = 0; instance->clock() < kLength; ++i) {
        instance->RunBlock(lengths[i % (sizeof lengths / sizeof lengths[0])]);
    }

    const std::vector<float>& out = instance->Output(kOutput);
    EXPECT_TRUE(SameSamples(out, Replay(*instance, s, shape.rate)));

    // The run really covered both states of the idle test: the tail of the
    // first stretch had ended in exact zeros well before sound returned.
    int64_t zeros_before_bursts = 0;
    for (uint32_t c = 58000; c < 60000; ++c) zeros_before_bursts += out[c] == 0.0f;
    EXPECT_EQ(zeros_before_bursts, 2000);
    EXPECT_NE(FirstNonZero(std::vector<float>(out.begin() + 60000, out.begin() + 80000)), -1);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, Hall8Reference, ::testing::ValuesIn(RunShapes()),
                         [](const ::testing::TestParamInfo<RunShape>& info) {
                             const RunShape& s = info.param;
                             return qvtest::BuildName(s.build) + "_" +
                                    std::to_string(static_cast<int>(s.rate)) + "Hz_Block" +
                                    std::to_string(s.block_size);
                         });

// Sound that seldom idles, in long blocks, with the mode flipped every few
// hundred samples: long stretches of processed samples, comb wraps at any
// point of a stretch, and positions left beyond a shortened line (up to 649
// against 639 in line 0) that must return to slot 0 at their next advance.
// Single idle samples (zero input over a zero earlier output) and zero
// inputs over a sounding earlier output fall at scattered places.
float SeldomIdleInput(uint32_t c) {
    if (c % 2111 < 3) return 0.0f;
    if (c % 1237 == 0) return -0.0f;
    return 0.25f * Noise(c);
}

class Hall8ModeFlips : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override { QVTEST_SKIP_UNLESS_RUNNABLE(GetParam()); }
};

TEST_P(Hall8ModeFlips, LongSoundingStretchesMatchTheModel) {
    constexpr uint32_t kLength = 40000;
    constexpr uint32_t kFlipEvery = 311;
    Signals s;
    s.input = SeldomIdleInput;
    s.mode = [](uint32_t c) { return (c / kFlipEvery) % 2 == 0 ? kModeB : kModeA; };
    auto instance = MakeInstance(s, 48000.0f, 1024, PluginFor(GetParam()));
    ASSERT_TRUE(instance);
    for (uint32_t c = kFlipEvery; c < kLength; c += kFlipEvery) {
        instance->Schedule(qvhost::PinChange::Value(c, kMode, qvhost::PinValue::Choice(s.mode(c))));
    }
    const int32_t lengths[] = {1024, 1000, 700, 1024, 5};
    for (size_t i = 0; instance->clock() < kLength; ++i) {
        instance->RunBlock(lengths[i % (sizeof lengths / sizeof lengths[0])]);
    }
    EXPECT_TRUE(SameSamples(instance->Output(kOutput), Replay(*instance, s, 48000.0f)));
}

INSTANTIATE_TEST_SUITE_P(Builds, Hall8ModeFlips, ::testing::ValuesIn(qvtest::kEveryBuild),
                         [](const auto& info) { return qvtest::BuildName(info.param); });

// Sound for the first 600 samples of the first block, then silence over the
// block's untouched (zero) output buffer: every later sample idles and
// repeats the last processed output, which is not zero by then (line 7
// joins at sample 403), so whole idle groups are written with it.
class Hall8IdleAfterSound : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override { QVTEST_SKIP_UNLESS_RUNNABLE(GetParam()); }
};

TEST_P(Hall8IdleAfterSound, IdleSamplesRepeatTheLastOutput) {
    constexpr uint32_t kSounding = 600;
    constexpr int32_t kBlock = 1024;
    Signals s;
    s.input = [](uint32_t c) { return c < kSounding ? 0.1f : 0.0f; };
    auto instance = MakeInstance(s, 48000.0f, kBlock, PluginFor(GetParam()));
    ASSERT_TRUE(instance);
    instance->RunBlock(kBlock);

    const std::vector<float>& out = instance->Output(kOutput);
    ASSERT_EQ(out.size(), static_cast<size_t>(kBlock));
    const float last = out[kSounding - 1];
    ASSERT_NE(last, 0.0f);
    for (uint32_t c = kSounding; c < out.size(); ++c) ASSERT_EQ(out[c], last) << c;
    EXPECT_TRUE(SameSamples(out, Replay(*instance, s, 48000.0f)));
}

INSTANTIATE_TEST_SUITE_P(Builds, Hall8IdleAfterSound, ::testing::ValuesIn(qvtest::kEveryBuild),
                         [](const auto& info) { return qvtest::BuildName(info.param); });

}  // namespace
}  // namespace hall8
