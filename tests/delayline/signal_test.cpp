// The delay's signal path, observed on "Dly_Out".
#include <cmath>
#include <limits>
#include <vector>

#include "delay_harness.h"
#include "delay_model.h"
#include "qvtest.h"

namespace delaytest {
namespace {

using qvhost::Source;

Patch Fixed(int32_t mode, float time, float feedback, std::vector<float> audio) {
    Patch s;
    s.mode = mode;
    s.audio = Source::Buffer(std::move(audio));
    s.time = Source::Constant(time);
    s.feedback = Source::Constant(feedback);
    return s;
}

// Positions of the non-zero samples.
std::vector<size_t> NonZero(const std::vector<float>& v) {
    std::vector<size_t> at;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != 0.0f) at.push_back(i);
    }
    return at;
}

// --- delay in samples from "Delay_Time" and "Time Mode" -------------------

struct ImpulseCase {
    const char* what;
    float sampleRate;
    int32_t timeMode;
    int32_t maxDelay;
    float time;       // "Delay_Time" sample value
    size_t expected;  // where the impulse comes out
};

class ImpulseDelay : public testing::TestWithParam<ImpulseCase> {};

TEST_P(ImpulseDelay, ComesOutAtTheDelayInBothModes) {
    const ImpulseCase& c = GetParam();
    for (int32_t mode : {kStaticTime, kModulatedTime}) {
        Patch s = Fixed(mode, c.time, 0.0f, Impulse(c.expected + 64, 0));
        s.sampleRate = c.sampleRate;
        s.timeMode = c.timeMode;
        s.maxDelay = c.maxDelay;
        s.blockSize = 1024;
        const std::vector<float> out = Output(s, c.expected + 64);
        EXPECT_EQ(NonZero(out), std::vector<size_t>{c.expected}) << c.what << ", mode " << mode;
        EXPECT_EQ(out[c.expected], 1.0f) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImpulseDelay,
    testing::Values(
        ImpulseCase{"1 V in samples is one sample", 44100.0f, kSamples, 2, 0.1f, 1},
        ImpulseCase{"0 V is no delay", 44100.0f, kSamples, 2, 0.0f, 0},
        ImpulseCase{"0.5 V in seconds at 44.1 kHz", 44100.0f, kSeconds, 2, 0.05f, 22050},
        ImpulseCase{"10 V in milliseconds at 48 kHz", 48000.0f, kMilliseconds, 2, 1.0f, 480},
        ImpulseCase{"300 samples wrap a 256-sample buffer to 44", 44100.0f, kSamples, 11, 30.0f,
                    44},
        // Buffer lengths, seen through wrap-around: a delay of L + k acts as
        // k exactly when the length divides L, and half of L + k reads back
        // the full delay only when the length exceeds half of L.
        ImpulseCase{"48 kHz, index 0: length divides 524288", 48000.0f, kSamples, 0, 52429.5f, 7},
        ImpulseCase{"48 kHz, index 0: length exceeds 262144", 48000.0f, kSamples, 0, 26215.0f,
                    262150},
        ImpulseCase{"48.001 kHz, index 0: length exceeds 524288", 48001.0f, kSamples, 0, 52429.5f,
                    524295},
        ImpulseCase{"48.001 kHz, index 0: length divides 1048576", 48001.0f, kSamples, 0, 104858.0f,
                    4},
        ImpulseCase{"384 kHz, index 0: length divides 4194304", 384000.0f, kSamples, 0, 419431.0f,
                    6},
        ImpulseCase{"384 kHz, index 0: length exceeds 2097152", 384000.0f, kSamples, 0, 209716.0f,
                    2097160},
        ImpulseCase{"44.1 kHz, index 2: length divides 131072", 44100.0f, kSamples, 2, 13107.5f, 3},
        ImpulseCase{"44.1 kHz, index 2: length exceeds 65536", 44100.0f, kSamples, 2, 6554.0f,
                    65540},
        ImpulseCase{"96 kHz, index 2: length divides 262144", 96000.0f, kSamples, 2, 26214.5f, 1},
        ImpulseCase{"96 kHz, index 2: length exceeds 131072", 96000.0f, kSamples, 2, 13108.0f,
                    131080}));

// --- interpolation ---------------------------------------------------------

struct InterpolationCase {
    float time;     // "Delay_Time" in Samples mode
    int32_t whole;  // the delay's integer part, truncated toward zero
    long double fraction;
};

class Interpolation : public testing::TestWithParam<InterpolationCase> {};

TEST_P(Interpolation, ModulatedReadsBetweenNeighboursStaticReadsWholeSamples) {
    const InterpolationCase& c = GetParam();
    const size_t length = 400;
    const std::vector<float> audio = Noise(length, 7, -1.0f, 1.0f);
    auto in = [&](long n) { return n >= 0 ? static_cast<long double>(audio[n]) : 0.0L; };

    const std::vector<float> modulated = Output(Fixed(kModulatedTime, c.time, 0.0f, audio), length);
    const std::vector<float> whole = Output(Fixed(kStaticTime, c.time, 0.0f, audio), length);
    ASSERT_EQ(modulated.size(), length);
    for (long n = 0; n < static_cast<long>(length); ++n) {
        const long double a = in(n - c.whole);
        const long double b = in(n - c.whole - 1);
        EXPECT_NEAR(modulated[n], static_cast<double>(a + c.fraction * (b - a)), 1e-6) << n;
        EXPECT_EQ(whole[n], static_cast<float>(a)) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Interpolation,
    testing::Values(InterpolationCase{0.225f, 2, 0.25L},  // 0.75·in[n−2] + 0.25·in[n−3]
                    InterpolationCase{-0.05f, 0, -0.5L},  // 1.5·in[n] − 0.5·in[n−1]
                    InterpolationCase{2.0625f, 20, 0.625L},
                    InterpolationCase{6.1875f, 61, 0.875L}));

// --- feedback --------------------------------------------------------------

TEST(Feedback, ImpulseTrainsHalveAndAlternateWithPlusMinusFiveVolts) {
    const size_t delay = 100;
    for (int32_t mode : {kStaticTime, kModulatedTime}) {
        for (float gain : {0.5f, -0.5f}) {
            const std::vector<float> out = Output(Fixed(mode, 10.0f, gain, Impulse(1000, 0)), 1000);
            ASSERT_EQ(NonZero(out),
                      (std::vector<size_t>{100, 200, 300, 400, 500, 600, 700, 800, 900}));
            long double expected = 1.0L;
            for (size_t k = 1; k * delay < out.size(); ++k) {
                EXPECT_EQ(out[k * delay], static_cast<float>(expected)) << "echo " << k;
                expected *= gain;
            }
        }
    }
}

// The guard quantises products below about 1e-19 to multiples of 2^-112
// (the spacing of doubles near 1e-18), far above the smallest normal float:
// a loop with |gain| up to 1/2 ends in exact zeros, a stronger one settles
// at a few multiples of 2^-112; neither ever stores a denormal.
TEST(Feedback, GuardKeepsDenormalsOutOfTheLoop) {
    struct Case {
        float gain;
        bool endsInZeros;
    };
    const Case cases[] = {{0.5f, true},  {-0.5f, true},  {0.25f, true},
                          {0.9f, false}, {-0.9f, false}, {0.99f, false}};
    const float quantum = std::ldexp(1.0f, -112);
    for (int32_t mode : {kStaticTime, kModulatedTime}) {
        for (const Case& c : cases) {
            const size_t delay = 10;
            const size_t length = 80000;
            const std::vector<float> out =
                Output(Fixed(mode, 1.0f, c.gain, Impulse(length, 0)), length);
            ASSERT_EQ(out.size(), length);
            size_t lastNonZero = 0;
            for (size_t i = 0; i < length; ++i) {
                ASSERT_NE(std::fpclassify(out[i]), FP_SUBNORMAL)
                    << "sample " << i << ", gain " << c.gain;
                if (out[i] == 0.0f) continue;
                lastNonZero = i;
                ASSERT_GE(std::fabs(out[i]), quantum) << "sample " << i << ", gain " << c.gain;
            }
            if (c.endsInZeros) {
                // Echo k carries gain^(k-1) until the guard zeroes it.
                const long double last =
                    std::pow(static_cast<long double>(std::fabs(c.gain)),
                             static_cast<long double>(lastNonZero / delay - 1));
                EXPECT_GT(last, 1e-36L) << "gain " << c.gain;
                EXPECT_LT(last, 1e-32L) << "gain " << c.gain;
            } else {
                EXPECT_LE(std::fabs(out[length - delay]), 64 * quantum) << "gain " << c.gain;
            }
        }
    }
}

// --- the variant rows, told apart by what comes out ------------------------

struct Row {
    const char* variant;
    int32_t mode;
    int32_t timeStatus;
    int32_t feedbackStatus;
    bool feedbackZero;
    delaymodel::Rules rules;
};

using delaymodel::Read;
using delaymodel::Taken;

const Row kRows[] = {
    {"ProcessStatic",
     kStaticTime,
     PS_STREAMING,
     PS_STATIC,
     true,
     {Read::kWhole, Taken::kCallStart, Taken::kNone}},
    {"ProcessStaticFeedback",
     kStaticTime,
     PS_STREAMING,
     PS_STATIC,
     false,
     {Read::kWhole, Taken::kCallStart, Taken::kPerSample}},
    {"ProcessStaticFeedback (streaming feedback)",
     kStaticTime,
     PS_STATIC,
     PS_STREAMING,
     false,
     {Read::kWhole, Taken::kCallStart, Taken::kPerSample}},
    {"ProcessModTimeModFeedback",
     kModulatedTime,
     PS_STATIC,
     PS_STREAMING,
     false,
     {Read::kInterpolated, Taken::kPerSample, Taken::kPerSample}},
    {"ProcessConstTime",
     kModulatedTime,
     PS_STATIC,
     PS_STATIC,
     true,
     {Read::kInterpolated, Taken::kHeld, Taken::kNone}},
    {"ProcessConstTimeFeedback",
     kModulatedTime,
     PS_STATIC,
     PS_STATIC,
     false,
     {Read::kInterpolated, Taken::kHeld, Taken::kHeld}},
    {"ProcessModTime",
     kModulatedTime,
     PS_STREAMING,
     PS_STATIC,
     true,
     {Read::kInterpolated, Taken::kPerSample, Taken::kNone}},
    {"ProcessModTimeFeedback",
     kModulatedTime,
     PS_STREAMING,
     PS_STATIC,
     false,
     {Read::kInterpolated, Taken::kPerSample, Taken::kHeld}},
};

// Rules that give the same output: with a held gain of zero, holding it is
// the same as having no feedback.
bool Equivalent(const delaymodel::Rules& a, const delaymodel::Rules& b, bool heldGainZero) {
    auto gainOf = [heldGainZero](Taken gain) {
        return heldGainZero && gain == Taken::kHeld ? Taken::kNone : gain;
    };
    return a.read == b.read && a.time == b.time && gainOf(a.gain) == gainOf(b.gain);
}

// Inputs that move on every sample whatever status the host reports, so
// reading them per sample, per call or at the event gives different output.
delaymodel::Inputs MovingInputs(size_t length, bool feedbackZero, uint32_t seed) {
    delaymodel::Inputs in;
    in.audio = Noise(length, seed, -1.0f, 1.0f);
    in.time = Noise(length, seed + 1, 2.0f, 30.0f);  // 20 to 300 samples
    // The status decides what the module takes: with a zero held value the
    // moving samples must be ignored.
    in.gain = Noise(length, seed + 2, -0.8f, 0.8f);
    in.gain[0] = feedbackZero ? 0.0f : 0.5f;
    in.heldTime.assign(length, in.time[0]);
    in.heldGain.assign(length, in.gain[0]);
    in.scale = 10.0f;
    in.bufferSize = 131072;
    return in;
}

class VariantRow : public testing::TestWithParam<Row> {};

TEST_P(VariantRow, OutputMatchesItsReadAndFeedbackRulesOnly) {
    const Row& row = GetParam();
    const size_t length = 3000;
    delaymodel::Inputs in = MovingInputs(length, row.feedbackZero, 11);

    Patch s;
    s.mode = row.mode;
    s.blockSize = 37;  // process calls of 37 samples: per-call reads step there
    s.audio = Source::Buffer(in.audio);
    s.time = Source::Buffer(in.time, row.timeStatus);
    s.feedback = Source::Buffer(in.gain, row.feedbackStatus);
    auto instance = Make(s);
    ASSERT_NE(instance, nullptr);
    instance->RunFor(length);
    const std::vector<float>& out = instance->Output(kDelayOut);
    in.callStart = CallStarts(*instance, length);

    EXPECT_TRUE(SameBits(out, delaymodel::Run(row.rules, in))) << row.variant;
    for (const Row& other : kRows) {
        if (Equivalent(other.rules, row.rules, row.feedbackZero)) continue;
        EXPECT_FALSE(SameBits(out, delaymodel::Run(other.rules, in)))
            << row.variant << " also fits the rules of " << other.variant;
    }
}

INSTANTIATE_TEST_SUITE_P(ChooseProcess, VariantRow, testing::ValuesIn(kRows));

// --- spans: bit-identical to the per-sample order ---------------------------

// Random delays (short, long, beyond the buffer, negative), gains, buffer
// lengths and process-call lengths, each compared bit for bit with the
// per-sample model.
class Spans : public testing::TestWithParam<qvtest::Build> {
protected:
    void SetUp() override { QVTEST_SKIP_UNLESS_RUNNABLE(GetParam()); }

    // The plug-in (vector loops as this processor runs them) or one of its
    // builds pinned to an instruction-set path.
    std::shared_ptr<qvhost::Plugin> Plugin() const {
        return qvtest::LoadBuild("delayline", GetParam());
    }

    // Runs `in` through this build in process calls of random lengths (1 to
    // 1024 samples, from `next`) and tells whether the output has the model's
    // bits; `in.callStart` receives the calls' starts.
    template <typename Next>
    bool MatchesTheModel(const Row& row, int32_t maxDelay, delaymodel::Inputs& in, Next& next) const {
        const size_t length = in.audio.size();
        Patch s;
        s.plugin = Plugin();
        s.mode = row.mode;
        s.maxDelay = maxDelay;
        s.blockSize = 1024;
        s.audio = Source::Buffer(in.audio);
        s.time = Source::Buffer(in.time, row.timeStatus);
        s.feedback = Source::Buffer(in.gain, row.feedbackStatus);
        auto instance = Make(s);
        if (!instance) return false;
        for (size_t done = 0; done < length;) {
            const uint32_t frames = std::min<uint32_t>(1 + next(1024), length - done);
            instance->RunBlock(static_cast<int32_t>(frames));
            done += frames;
        }
        in.callStart = CallStarts(*instance, length);
        return SameBits(instance->Output(kDelayOut), delaymodel::Run(row.rules, in));
    }
};

TEST_P(Spans, EveryVariantIsBitIdenticalToThePerSampleOrder) {
    uint32_t seed = 1;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (const Row& row : kRows) {
        for (int trial = 0; trial < 12; ++trial) {
            const int32_t maxDelay = 7 + static_cast<int32_t>(next(5));  // 4096 … 256 samples
            const int32_t size = 4096 >> (maxDelay - 7);
            const size_t length = 6000 + next(4000);
            // A delay class per trial: within one span, near the buffer end,
            // past it, negative, or anywhere.
            float low = 0.0f;
            float high = 0.0f;
            switch (trial % 5) {
            case 0:
                low = 0.0f;
                high = 3.0f;
                break;
            case 1:
                low = (size - 40) / 10.0f;
                high = (size + 2) / 10.0f;
                break;
            case 2:
                low = size / 10.0f;
                high = 3.0f * size / 10.0f;
                break;
            case 3:
                low = -3.0f * size / 10.0f;
                high = 0.0f;
                break;
            default:
                low = 1.6f;
                high = size / 10.0f;
                break;
            }
            delaymodel::Inputs in;
            in.audio = Noise(length, seed, -1.0f, 1.0f);
            in.time = (row.timeStatus == PS_STREAMING)
                          ? Noise(length, seed + 1, low, high)
                          : std::vector<float>(length, low + (high - low) * (next(1000) / 1000.0f));
            const float gain = (static_cast<float>(next(1900)) - 950.0f) / 1000.0f;
            in.gain = row.feedbackZero ? std::vector<float>(length, 0.0f)
                      : row.feedbackStatus == PS_STREAMING || row.mode == kStaticTime
                          ? Noise(length, seed + 2, -0.95f, 0.95f)
                          : std::vector<float>(length, gain == 0.0f ? 0.25f : gain);
            if (!row.feedbackZero && in.gain[0] == 0.0f) in.gain[0] = 0.5f;
            in.heldTime.assign(length, in.time[0]);
            in.heldGain.assign(length, in.gain[0]);
            in.scale = 10.0f;
            in.bufferSize = size;

            ASSERT_TRUE(MatchesTheModel(row, maxDelay, in, next))
                << row.variant << ", trial " << trial << ", buffer " << size;
        }
    }
}

// Moving delays that sweep slowly through the shortest ages, so that runs of
// consecutive samples cross from "every read older than the run" to "some
// read inside it" and back at every offset; and through the buffer's end,
// where a read's older neighbour wraps to element 0.
TEST_P(Spans, SlowSweepsThroughShortAgesAndTheBufferEndMatchThePerSampleOrder) {
    const int32_t size = 256;  // "Max Delay(s)" index 11
    const size_t length = 12000;
    struct Sweep {
        float from;  // samples
        float to;
    };
    const Sweep kSweeps[] = {{-1.5f, 40.0f}, {size - 20.0f, size + 3.0f}};
    uint32_t seed = 7;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (const Row& row : kRows) {
        if (row.rules.time != Taken::kPerSample) continue;
        for (const Sweep& sweep : kSweeps) {
            delaymodel::Inputs in;
            in.audio = Noise(length, seed, -1.0f, 1.0f);
            in.time.resize(length);
            for (size_t n = 0; n < length; ++n) {
                // A triangle: up and down three times, about 2000 samples a slope.
                const double phase = std::fmod(n / 2000.0, 2.0);
                const double rise = phase < 1.0 ? phase : 2.0 - phase;
                const double samples = sweep.from + rise * (sweep.to - sweep.from);
                in.time[n] = static_cast<float>(samples / 10.0);
            }
            in.gain = Noise(length, seed + 2, -0.9f, 0.9f);
            if (row.feedbackZero) in.gain.assign(length, 0.0f);
            if (!row.feedbackZero && row.feedbackStatus != PS_STREAMING) {
                in.gain.assign(length, -0.7f);
            }
            in.heldTime.assign(length, in.time[0]);
            in.heldGain.assign(length, in.gain[0]);
            in.scale = 10.0f;
            in.bufferSize = size;

            ASSERT_TRUE(MatchesTheModel(row, 11, in, next))
                << row.variant << ", sweep from " << sweep.from << " to " << sweep.to;
        }
    }
}

// Process calls that begin anywhere in the host's buffers: a status event
// splits the host block at its stamp, so each pass's first group falls at
// every alignment of the output buffer before the aligned groups take over.
TEST_P(Spans, CallsBeginningAnywhereInTheHostBuffersMatchThePerSampleOrder) {
    const size_t length = 6000;
    uint32_t seed = 5;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (const Row& row : kRows) {
        delaymodel::Inputs in = MovingInputs(length, row.feedbackZero, 23);
        Patch s;
        s.plugin = Plugin();
        s.mode = row.mode;
        s.blockSize = 1024;
        s.audio = Source::Buffer(in.audio);
        s.time = Source::Buffer(in.time, row.timeStatus);
        s.feedback = Source::Buffer(in.gain, row.feedbackStatus);
        auto instance = Make(s);
        ASSERT_NE(instance, nullptr);
        for (uint32_t clock = 1 + next(40); clock < length; clock += 1 + next(80)) {
            instance->Schedule(qvhost::PinChange::Status(clock, kAudioIn, PS_STREAMING));
        }
        instance->RunFor(length);
        in.callStart = CallStarts(*instance, length);
        EXPECT_TRUE(SameBits(instance->Output(kDelayOut), delaymodel::Run(row.rules, in)))
            << row.variant;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Spans, testing::ValuesIn(qvtest::kEveryBuild),
                         [](const testing::TestParamInfo<qvtest::Build>& info) {
                             return qvtest::BuildName(info.param);
                         });

// --- the time scale before "Time Mode" reports ------------------------------

TEST(TimeScale, IsZeroBeforeTheFirstTimeModeStatusSoEveryVariantPassesTheInput) {
    for (const Row& row : kRows) {
        const size_t length = 500;
        const std::vector<float> audio = Noise(length, 3, -1.0f, 1.0f);
        Patch s;
        s.mode = row.mode;
        s.initialStatusEvents = false;
        s.audio = Source::Buffer(audio);
        s.time = Source::Buffer(Noise(length, 4, 1.0f, 20.0f), row.timeStatus);
        s.feedback = Source::Buffer(
            row.feedbackZero ? std::vector<float>(length, 0.0f) : Noise(length, 5, 0.1f, 0.5f),
            row.feedbackStatus);
        auto instance = Make(s);
        ASSERT_NE(instance, nullptr);
        const int32_t statuses[][2] = {
            {kAudioIn, PS_STREAMING}, {kDelayTime, row.timeStatus}, {kFeedback, row.feedbackStatus},
            {kMode, PS_STATIC},       {kActive, PS_STATIC},         {kMaxDelay, PS_STATIC}};
        for (const auto& st : statuses)
            instance->Schedule(qvhost::PinChange::Status(0, st[0], st[1]));
        instance->RunFor(length);
        EXPECT_TRUE(SameBits(instance->Output(kDelayOut), audio)) << row.variant;
    }
}

// --- delay values no buffer can hold ----------------------------------------

TEST(HostileDelay, NanInfinitiesAndHugeValuesReadAsNoDelay) {
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             1e30f,
                             -1e30f,
                             3e9f};
    for (const Row& row : kRows) {
        for (float time : hostile) {
            const size_t length = 300;
            const std::vector<float> audio = Noise(length, 9, -1.0f, 1.0f);
            Patch s;
            s.mode = row.mode;
            s.timeMode = kSeconds;
            s.audio = Source::Buffer(audio);
            s.time = Source::Constant(time, row.timeStatus);
            s.feedback = Source::Constant(row.feedbackZero ? 0.0f : 0.25f, row.feedbackStatus);
            const std::vector<float> out = Output(s, length);
            ASSERT_EQ(out.size(), length);
            // No delay: the output is the input; feedback then lands on the
            // sample just stored, which is read no more.
            EXPECT_TRUE(SameBits(out, audio)) << row.variant << ", time " << time;
        }
    }
}

}  // namespace
}  // namespace delaytest
