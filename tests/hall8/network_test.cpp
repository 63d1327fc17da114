// Behaviour of the reverb network through the host, checked against
// hand-worked values: idling, comb timing, gain and cutoff rules, mode
// switching and bad input samples.
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "hall8_support.h"
#include "qvhost.h"
#include "qvtest.h"

namespace hall8 {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Default "Damp" (5 V) at 44100 Hz: 0.5 × 0.5 × 14700.
constexpr long double kDefaultCutoff = 3675.0L;

std::vector<float> Process(qvhost::Instance& instance, uint32_t samples) {
    instance.RunFor(samples);
    return instance.Output(kOutput);
}

TEST(Hall8Idle, SilenceInGivesSilenceOut) {
    auto instance = MakeConstant(0.0f, 0.5f, 0.5f);
    ASSERT_TRUE(instance);
    const auto out = Process(*instance, 5000);
    ASSERT_EQ(out.size(), 5000u);
    EXPECT_EQ(FirstNonZero(out), -1);
}

// An impulse at sample 0 is processed (its own output is 0.0); every silent
// sample after it idles, so the lines keep the impulse but no tail emerges.
// When sound returns at clock N the positions have moved by one only: line 7
// (403) hands back the impulse at N + 402, one sample before any of the new
// input can come out.
class Hall8ImpulseThenSilence : public ::testing::TestWithParam<float> {};

TEST_P(Hall8ImpulseThenSilence, OnlyTheImpulseSampleIsProcessed) {
    const float silence = GetParam();
    constexpr uint32_t kResume = 20000;
    Signals s;
    s.input = [silence](uint32_t c) { return c == 0 ? 1.0f : c < kResume ? silence : 0.001f; };
    s.size = [](uint32_t) { return 0.0f; };  // g = 0.8
    auto instance = MakeInstance(s);
    ASSERT_TRUE(instance);
    const auto out = Process(*instance, kResume + 1000);

    EXPECT_EQ(FirstNonZero(out), kResume + 402);
    const long double expected = HandA1(kDefaultCutoff, 44100.0L) * 0.1L * 0.8L;
    EXPECT_NEAR(out[kResume + 402], expected, 1e-6L * expected);
}

// Not-a-number left in the output buffer counts as silence as well: were
// those samples processed, the positions would move and the impulse come
// back early.
TEST(Hall8Idle, NaNInTheOutputBufferCountsAsSilence) {
    constexpr uint32_t kResume = 5000;
    Signals s;
    s.input = [](uint32_t c) { return c == 0 ? 1.0f : c < kResume ? 0.0f : 0.001f; };
    s.size = [](uint32_t) { return 0.0f; };
    auto instance = MakeInstance(s);
    ASSERT_TRUE(instance);
    instance->RunBlock();
    float* out = instance->Buffer(kOutput);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < instance->block_size(); ++i) out[i] = kNaN;
    const auto result = Process(*instance, kResume + 1000 - instance->block_size());
    EXPECT_EQ(FirstNonZero(result), kResume + 402);
}

INSTANTIATE_TEST_SUITE_P(ZeroNegativeZeroAndNaN, Hall8ImpulseThenSilence,
                         ::testing::Values(0.0f, -0.0f, kNaN));

// A steady input is processed from sample 0; line k first contributes at
// sample len[k], so the shortest line sets the first non-zero output. Its
// filter input there is 0.1 × (g × x) = 0.008 for x = 0.1 and g = 0.8, and
// the lowpass passes a1 of it. Lengths are sample counts at every rate.
TEST(Hall8Combs, FirstOutputComesFromTheShortestLine) {
    struct Case {
        float rate;
        int32_t mode;
        int64_t first;
    };
    for (const Case& c : {Case{44100.0f, kModeA, 403}, Case{48000.0f, kModeA, 403},
                          Case{96000.0f, kModeA, 403}, Case{44100.0f, kModeB, 376}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, mode " << c.mode);
        auto instance = MakeConstant(0.1f, 0.0f, 0.5f, c.mode, c.rate);
        ASSERT_TRUE(instance);
        const auto out = Process(*instance, 2000);
        ASSERT_EQ(FirstNonZero(out), c.first);
        const long double a1 = HandA1(c.rate * 0.5L * 0.5L / 3.0L, c.rate);
        EXPECT_NEAR(out[c.first] / a1, 0.008L, 1e-8L);
    }
}

// The defaults: 1 V in, "Size" 5 V (g = 0.9). Each line settles at
// g × 0.1 / (1 − g) = 0.9, the scaled sum at 0.72, and the lowpass passes a
// constant unchanged.
TEST(Hall8Combs, DefaultsSettleTowardSevenPointTwoVolts) {
    qvhost::InstanceOptions options;
    auto instance = qvtest::CreateInstance(Plugin(), options);
    ASSERT_TRUE(instance);
    const auto out = Process(*instance, 200000);
    EXPECT_NEAR(out.back(), 0.72, 1e-4);
    EXPECT_NEAR(out[out.size() - 5000], 0.72, 1e-4);
}

// The gain shows at sample 403 for a steady input of 1.0: the output there
// is a1 × 0.1 × g.
TEST(Hall8Rules, GainFromSize) {
    struct Case {
        float size;
        long double gain;
    };
    const Case cases[] = {
        {Volts(0), 0.8L},      {Volts(5), 0.9L},      {Volts(9.5), 0.99L},
        {Volts(10), 0.99L},    {Volts(20), 0.99L},    {Volts(-20), 0.4L},
        {Volts(-40), 0.0L},    {Volts(-60), -0.4L},   {Volts(-89.5), -0.99L},
        {Volts(-200), -0.99L}, {-1.0e30f, -0.99L},    {kInf, 0.99L},
        {-kInf, -0.99L},       {kNaN, 0.8L},
    };
    const long double a1 = HandA1(kDefaultCutoff, 44100.0L);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Size " << c.size);
        auto instance = MakeConstant(1.0f, c.size, 0.5f);
        ASSERT_TRUE(instance);
        const auto out = Process(*instance, 404);
        EXPECT_EQ(FirstNonZero(std::vector<float>(out.begin(), out.begin() + 403)), -1);
        EXPECT_NEAR(out[403] / (a1 * 0.1L), c.gain, 1e-6L);
    }
}

// The cutoff shows through a1 (sample 403, steady input 1.0, g = 0.8).
TEST(Hall8Rules, CutoffFromDamp) {
    struct Case {
        float rate;
        float damp;
        long double cutoff;
    };
    const Case cases[] = {
        {44100.0f, Volts(0), 100.0L},       {48000.0f, Volts(1), 800.0L},
        {44100.0f, Volts(5), 3675.0L},      {44100.0f, Volts(10), 7350.0L},
        {44100.0f, Volts(20), 14700.0L},    {44100.0f, Volts(30), 14700.0L},
        {44100.0f, Volts(-5), 100.0L},      {44100.0f, Volts(0.1), 100.0L},
        {44100.0f, kNaN, 100.0L},           {44100.0f, kInf, 14700.0L},
        {44100.0f, -kInf, 100.0L},          {44100.0f, 1.0e30f, 14700.0L},
        {96000.0f, Volts(10), 16000.0L},    {200.0f, Volts(5), 200.0L / 3.0L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, Damp " << c.damp);
        auto instance = MakeConstant(1.0f, 0.0f, c.damp, kModeA, c.rate);
        ASSERT_TRUE(instance);
        const auto out = Process(*instance, 404);
        const long double a1 = HandA1(c.cutoff, c.rate);
        EXPECT_NEAR(out[403] / 0.08L, a1, 1e-5L * a1);
    }
}

// A host that hands over no usable rate gets the filter of 44100 Hz rather
// than a filter of not-a-number coefficients.
TEST(Hall8Rules, UnusableSampleRateFallsBackTo44100) {
    for (float rate : {0.0f, -48000.0f, kNaN, kInf, 0.5f}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        auto instance = MakeConstant(1.0f, 0.0f, 0.5f, kModeA, rate);
        ASSERT_TRUE(instance);
        const auto out = Process(*instance, 404);
        const long double a1 = HandA1(kDefaultCutoff, 44100.0L);
        EXPECT_NEAR(out[403] / 0.08L, a1, 1e-5L * a1);
    }
}

// Mode B to A at clock 645, where line 0 (B: 649) stands at position 645,
// beyond its new length 639: the next advance compares 645 ≥ 639 and returns
// it to 0, so line 0's first sample (g × 0.1) joins the sum at once instead
// of at 649. Until then both runs agree; the difference carries the rounding
// of two outputs near 0.05.
TEST(Hall8Combs, ModeBToAReturnsAPositionBeyondTheNewLengthToZero) {
    constexpr uint32_t kSwitch = 645;
    auto stays = MakeConstant(0.1f, 0.5f, 0.5f, kModeB);
    auto switches = MakeConstant(0.1f, 0.5f, 0.5f, kModeB);
    ASSERT_TRUE(stays && switches);
    switches->Schedule(qvhost::PinChange::Value(kSwitch, kMode, qvhost::PinValue::Choice(kModeA)));
    const auto b = Process(*stays, 1000);
    const auto a = Process(*switches, 1000);

    for (uint32_t i = 0; i < kSwitch; ++i) ASSERT_EQ(a[i], b[i]) << i;
    const long double line0 = 0.1L * 0.9L;
    const long double expected = HandA1(kDefaultCutoff, 44100.0L) * 0.1L * line0;
    EXPECT_NEAR(static_cast<long double>(a[kSwitch]) - b[kSwitch], expected, 1e-4L * expected);
}

// Mode values other than 1 and 2 keep the lengths in force.
TEST(Hall8Combs, OtherModeValuesKeepTheLengths) {
    for (int32_t mode : {0, 3, -1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        auto b = MakeConstant(0.1f, 0.5f, 0.5f, kModeB);
        auto other = MakeConstant(0.1f, 0.5f, 0.5f, kModeB);
        ASSERT_TRUE(b && other);
        other->Schedule(qvhost::PinChange::Value(300, kMode, qvhost::PinValue::Choice(mode)));
        EXPECT_TRUE(SameSamples(Process(*other, 3000), Process(*b, 3000)));

        auto from_start = MakeConstant(0.1f, 0.5f, 0.5f, mode);
        ASSERT_TRUE(from_start);
        EXPECT_EQ(FirstNonZero(Process(*from_start, 1000)), 403);  // Mode A lengths
    }
}

// With the tail running (the output is non-zero) a bad sample is processed
// like 0.0, so the run equals one with 0.0 in its place.
TEST(Hall8BadInput, NonFiniteSamplesActLikeZeroInTheCombs) {
    const std::vector<uint32_t> bad_clocks = {1000, 1500, 1501, 2222};
    for (float bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(testing::Message() << "bad sample " << bad);
        auto with = [&bad_clocks](float value) {
            Signals s;
            s.input = [value, bad_clocks](uint32_t c) {
                for (uint32_t b : bad_clocks) {
                    if (c == b) return value;
                }
                return c < 3000 ? 0.1f : 0.0f;
            };
            return s;
        };
        auto bad_run = MakeInstance(with(bad));
        auto zero_run = MakeInstance(with(0.0f));
        ASSERT_TRUE(bad_run && zero_run);
        const auto out = Process(*bad_run, 30000);
        EXPECT_TRUE(SameSamples(out, Process(*zero_run, 30000)));
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
}

// Finite but absurd input, sizes and dampings never make the output
// non-finite.
TEST(Hall8BadInput, ExtremeFiniteValuesKeepTheOutputFinite) {
    struct Case {
        float input, size, damp;
    };
    const Case cases[] = {
        {FLT_MAX, 0.5f, 0.5f},   {-FLT_MAX, 2.0f, 0.5f},      {1.0e30f, 1.0f, 1.0f},
        {0.1f, Volts(-200), 0.5f}, {0.1f, -FLT_MAX, -FLT_MAX}, {0.1f, FLT_MAX, FLT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " in, Size " << c.size << ", Damp " << c.damp);
        auto instance = MakeConstant(c.input, c.size, c.damp);
        ASSERT_TRUE(instance);
        const auto out = Process(*instance, 100000);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
    }
}

// After the input stops the tail keeps going (the output buffer still holds
// sound), decays, ends in exact zeros through the guard and stays there;
// no output is ever a denormal.
TEST(Hall8Idle, TailRingsOutIntoExactZeros) {
    Signals s;
    s.input = [](uint32_t c) { return c < 3000 ? 0.1f : 0.0f; };
    s.size = [](uint32_t) { return Volts(-30); };  // g = 0.2
    auto instance = MakeInstance(s);
    ASSERT_TRUE(instance);
    const auto out = Process(*instance, 100000);

    int64_t last = -1;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != 0.0f) last = static_cast<int64_t>(i);
        ASSERT_TRUE(out[i] == 0.0f || std::fabs(out[i]) >= FLT_MIN) << i << ": " << out[i];
    }
    EXPECT_GT(last, 3000 + 403);
    EXPECT_LT(last, 90000);
}

}  // namespace
}  // namespace hall8
