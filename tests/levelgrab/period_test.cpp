// The self-scheduled period: its length from sample rate and Sampling Rate,
// the clamps, the first period of one block, and lengths no count can hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "levelgrab_support.h"

namespace {

using namespace lgtest;
using qvhost::PinChange;
using qvhost::PinValue;

// One pair of sample rate and requested rate, with the rate the module should keep and the period
// in samples that follows from it.
struct PeriodCase {
    const char* name;
    float sample_rate;
    float rate_hz;
    float rate_after_clamp;
    int64_t period;
};

std::string PeriodName(const testing::TestParamInfo<PeriodCase>& info) { return info.param.name; }

class LevelGrabPeriod : public testing::TestWithParam<PeriodCase> {};

// The first callback comes one block after streaming starts; each one then
// schedules the next a period later.
TEST_P(LevelGrabPeriod, SecondCallbackIsOnePeriodAfterTheFirst) {
    const PeriodCase& c = GetParam();
    auto instance = Make({{kVolts, Ramp()}, {kRate, PinValue::Float(c.rate_hz)}}, c.sample_rate);
    ASSERT_TRUE(instance);
    // Three blocks reach the first callback at 64, which queues the second. The period is read
    // from the queued stamp, so even one of 2147483647 samples need not elapse.
    instance->RunFor(3 * kBlock);
    const std::vector<int64_t> delays = ScheduledDelays(*instance);
    ASSERT_GE(delays.size(), 2u);
    EXPECT_EQ(delays[0], kBlock);
    EXPECT_EQ(delays[1], c.period);
    // The clamp is written back to the pin's member, so a requested 0 reads as 0.0001 here.
    const float rate = instance->ReadMember<float>(kRate);
    if (std::isnan(c.rate_after_clamp)) {
        EXPECT_TRUE(std::isnan(rate));
    } else {
        EXPECT_EQ(rate, c.rate_after_clamp);
    }
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();
// Held in 64 bits like the delays it is compared with, although the limit is that of a signed
// 32-bit count.
const int64_t kLargestCount = std::numeric_limits<int32_t>::max();

// The period is the sample rate divided by the clamped rate, truncated and kept between 1 and the
// largest count. A rate above 500 falls to 100, not to 500, so 600 gives 44100 / 100 = 441. Rates
// under 0.0001 and NaN rise to 0.0001. A NaN sample rate ends at the lower limit of 1, an infinite
// one at the upper.
INSTANTIATE_TEST_SUITE_P(
    Rates, LevelGrabPeriod,
    testing::Values(
        // 44100 / 40 = 1102.5, truncated.
        PeriodCase{"Default44100", 44100.0f, 40.0f, 40.0f, 1102},
        PeriodCase{"Default48000", 48000.0f, 40.0f, 40.0f, 1200},
        PeriodCase{"Hundred", 44100.0f, 100.0f, 100.0f, 441},
        PeriodCase{"FiveHundredStays", 44100.0f, 500.0f, 500.0f, 88},
        PeriodCase{"AboveFiveHundredFallsToHundred", 44100.0f, 600.0f, 100.0f, 441},
        PeriodCase{"InfiniteFallsToHundred", 44100.0f, kInf, 100.0f, 441},
        // 0.0001 as single precision is 9.99999975e-05: 441000011.05 samples.
        PeriodCase{"ZeroBecomesMinimum", 44100.0f, 0.0f, 0.0001f, 441000011},
        PeriodCase{"NegativeBecomesMinimum", 44100.0f, -5.0f, 0.0001f, 441000011},
        PeriodCase{"NanBecomesMinimum", 44100.0f, kNan, 0.0001f, 441000011},
        PeriodCase{"JustBelowMinimum", 44100.0f, 0.00009f, 0.0001f, 441000011},
        // 3.84e9 samples do not fit a signed 32-bit count.
        PeriodCase{"TooLongForACount", 384000.0f, 0.0001f, 0.0001f, kLargestCount},
        PeriodCase{"InfiniteSampleRate", kInf, 40.0f, 40.0f, kLargestCount},
        // A host rate below the sampling rate: 100 / 500 = 0.2 samples.
        PeriodCase{"ShorterThanOneSample", 100.0f, 500.0f, 500.0f, 1},
        PeriodCase{"ZeroSampleRate", 0.0f, 40.0f, 40.0f, 1},
        PeriodCase{"NanSampleRate", kNan, 40.0f, 40.0f, 1}),
    PeriodName);

// After the first block the callbacks are 1102 samples apart at 44100 Hz and 48000 / 40 = 1200
// apart at 48000 Hz.
TEST(LevelGrabPeriodTimeline, CallbacksAt44100And48000) {
    auto at44 = Make({{kVolts, Ramp()}}, 44100.0f);
    auto at48 = Make({{kVolts, Ramp()}}, 48000.0f);
    ASSERT_TRUE(at44 && at48);
    at44->RunFor(4000);
    at48->RunFor(4000);
    EXPECT_EQ(PeriodEnds(*at44), (std::vector<uint32_t>{64, 1166, 2268, 3370}));
    EXPECT_EQ(PeriodEnds(*at48), (std::vector<uint32_t>{64, 1264, 2464, 3664}));
    for (uint32_t clock : PeriodEnds(*at44)) {
        bool reported = false;
        for (const qvhost::LogEntry& e : at44->OutputStatuses(kFloat)) {
            // Output status entries carry their clock in the ptr field, hence the cast. Each
            // callback must have such an entry at its own clock.
            reported |= static_cast<uint32_t>(e.ptr) == clock && e.value == PS_ONE_CHANGE;
        }
        EXPECT_TRUE(reported) << "Float reported as changed at " << clock;
    }
    // A streaming input must keep the module awake, even between callbacks.
    EXPECT_TRUE(at44->slept_clocks().empty());
}

// 100 / 500 gives 0.2 samples, raised to 1, so after the first block there is a callback on each
// of the samples 64 to 199, 136 in all.
TEST(LevelGrabPeriodTimeline, PeriodOfOneSampleMovesOnEverySample) {
    auto instance = Make({{kVolts, Ramp()}, {kRate, PinValue::Float(500.0f)}}, 100.0f);
    ASSERT_TRUE(instance);
    instance->RunFor(200);
    const std::vector<uint32_t> ends = PeriodEnds(*instance);
    ASSERT_EQ(ends.size(), 200u - 64u);
    for (size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i], 64u + i);
    // End publishes the sample just before each callback.
    const std::vector<float>& out = instance->Output(kFloat);
    ASSERT_EQ(out.size(), 200u);
    EXPECT_EQ(out[150], static_cast<float>(10.0 * RampAt(149)));
}

// The callback queued for 1166 before the change keeps its time. From there the new period of
// 44100 / 100 = 441 applies, giving 1607 and 2048.
TEST(LevelGrabPeriodTimeline, RateChangeAppliesFromTheNextScheduling) {
    auto instance = Make({{kVolts, Ramp()}});
    ASSERT_TRUE(instance);
    instance->Schedule(PinChange::Value(500, kRate, PinValue::Float(100.0f)));
    instance->RunFor(2200);
    EXPECT_EQ(PeriodEnds(*instance), (std::vector<uint32_t>{64, 1166, 1607, 2048}));
}

TEST(LevelGrabPeriodTimeline, ZeroBlockSizeGivesAFirstPeriodOfOneSample) {
    auto instance = Make({{kVolts, Ramp()}});
    ASSERT_TRUE(instance);
    // Sent after opening, so it replaces the block size the module was given then. A first period
    // of 0 samples is raised to 1, and the next callback follows at 1 + 1102 = 1103.
    instance->Dispatch(OP_BLOCK_SIZE, 0, 0);
    instance->RunFor(1200);
    EXPECT_EQ(PeriodEnds(*instance), (std::vector<uint32_t>{1, 1103}));
}

}  // namespace
