// Cost per sample of every delay variant at a 131072-sample buffer and
// 1024-sample calls, beside two references timed in the same run: a plain
// float copy of the block, and a plain per-sample ring-buffer loop of the
// variant's own arithmetic. Read the results as ratios.
//
// The plug-in is set up through the host library (status events choose the
// variant); the timed call is the record's process entry, as a host makes it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "qvhost.h"

namespace {

constexpr int32_t kBlock = 1024;
constexpr int32_t kBufferSize = 131072;  // "Max Delay(s)" index 2 at 44.1 kHz
constexpr float kScale = 10.0f;          // "Samples" mode
constexpr float kStillTime = 200.05f;    // 2000.5 samples

enum Pin { kAudioIn = 0, kDelayTime, kFeedback, kMode, kActive, kDelayOut, kMaxDelay, kTimeMode };

struct Variant {
    const char* name;
    bool staticMode;
    bool timeStreams;
    bool feedbackStreams;
    float stillFeedback;  // 0: none
};

const Variant kVariants[] = {
    {"ProcessStatic", true, false, false, 0.0f},
    {"ProcessStaticFeedback", true, false, true, 0.5f},
    {"ProcessConstTime", false, false, false, 0.0f},
    {"ProcessConstTimeFeedback", false, false, false, 0.5f},
    {"ProcessModTime", false, true, false, 0.0f},
    {"ProcessModTimeFeedback", false, true, false, 0.5f},
    {"ProcessModTimeModFeedback", false, true, true, 0.5f},
};

float Noise(uint32_t clock, uint32_t salt) {
    uint32_t x = (clock + 1u) * 2654435761u ^ salt * 40503u;
    x ^= x >> 13;
    x *= 1274126177u;
    return static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
}

float ModulatedTime(uint32_t clock) { return kStillTime + 10.0f * std::sin(0.001f * clock); }
float ModulatedGain(uint32_t clock) { return 0.5f * Noise(clock, 3); }

std::shared_ptr<qvhost::Plugin> DelayPlugin() {
    static std::shared_ptr<qvhost::Plugin> plugin = [] {
        std::string error;
        return qvhost::Plugin::Load(BenchPluginPath("delayline"), &error);
    }();
    return plugin;
}

std::unique_ptr<qvhost::Instance> MakeVariant(const Variant& v) {
    using qvhost::PinValue;
    using qvhost::Source;
    qvhost::InstanceOptions options;
    options.sample_rate = 44100.0f;
    options.block_size = kBlock;
    options.initial[kAudioIn] =
        PinValue::Samples(Source::Generator([](uint32_t c) { return Noise(c, 1); }));
    options.initial[kDelayTime] = PinValue::Samples(v.timeStreams ? Source::Generator(ModulatedTime)
                                                                  : Source::Constant(kStillTime));
    options.initial[kFeedback] = PinValue::Samples(
        v.feedbackStreams ? Source::Generator(ModulatedGain) : Source::Constant(v.stillFeedback));
    options.initial[kMode] = PinValue::Choice(v.staticMode ? 0 : 1);
    options.initial[kActive] = PinValue::Choice(1);
    options.initial[kMaxDelay] = PinValue::Choice(2);
    options.initial[kTimeMode] = PinValue::Choice(2);
    std::string error;
    auto instance = qvhost::Instance::Create(DelayPlugin(), options, &error);
    if (instance != nullptr) instance->RunFor(4 * kBlock);  // statuses delivered, buffers filled
    return instance;
}

void PluginVariant(benchmark::State& state, const Variant& v) {
    auto instance = MakeVariant(v);
    if (instance == nullptr) {
        state.SkipWithError("the delayline plug-in could not be loaded");
        return;
    }
    QVModuleRecord2* record = instance->record2();
    for (auto _ : state) {
        record->process_function(record->object, 0, kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// --- references ---------------------------------------------------------------

struct Signals {
    std::vector<float> in, time, gain, out, ring;
    explicit Signals(const Variant& v)
        : in(kBlock), time(kBlock), gain(kBlock), out(kBlock), ring(kBufferSize, 0.0f) {
        for (int32_t n = 0; n < kBlock; ++n) {
            in[n] = Noise(n, 1);
            time[n] = v.timeStreams ? ModulatedTime(n) : kStillTime;
            gain[n] = v.feedbackStreams ? ModulatedGain(n) : v.stillFeedback;
        }
    }
};

// The block copy at its best: distinct arrays, so it vectorises.
__attribute__((noinline)) void CopyBlock(float* __restrict out, const float* __restrict in) {
    for (int32_t n = 0; n < kBlock; ++n) out[n] = in[n];
}

void CopyLoop(benchmark::State& state) {
    Signals s(kVariants[0]);
    for (auto _ : state) {
        CopyBlock(s.out.data(), s.in.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

inline float Guarded(float stored, float y, double g) {
    const double guard = static_cast<double>(1.0e-18f);
    return static_cast<float>(((static_cast<double>(y) * g - guard) + guard) + stored);
}

// The plain per-sample loop: the variant's arithmetic, one sample at a time.
void PlainLoop(benchmark::State& state, const Variant& v) {
    Signals s(v);
    const float* in = s.in.data();
    const float* time = s.time.data();
    const float* gain = s.gain.data();
    float* out = s.out.data();
    float* ring = s.ring.data();
    const int32_t mask = kBufferSize - 1;
    const bool feedback = v.feedbackStreams || v.stillFeedback != 0.0f;
    int32_t write = 0;
    auto run = [&](auto perSampleTime, auto interpolated, auto withFeedback) {
        const float stillX = time[0] * kScale;
        const int32_t stillWhole = static_cast<int32_t>(stillX);
        const float stillFraction = stillX - static_cast<float>(stillWhole);
        const double stillGain = gain[0];
        for (int32_t n = 0; n < kBlock; ++n) {
            const int32_t w = write & mask;
            ring[w] = in[n];
            int32_t whole = stillWhole;
            float fraction = stillFraction;
            if constexpr (decltype(perSampleTime)::value) {
                const float x = time[n] * kScale;
                whole = static_cast<int32_t>(x);
                fraction = x - static_cast<float>(whole);
            }
            float y;
            if constexpr (decltype(interpolated)::value) {
                const double a = ring[(w + whole) & mask];
                const double b = ring[(w + whole + 1) & mask];
                y = static_cast<float>(a + static_cast<double>(fraction) * (b - a));
            } else {
                y = ring[(w + whole) & mask];
            }
            out[n] = y;
            if constexpr (decltype(withFeedback)::value) {
                ring[w] =
                    Guarded(ring[w], y, v.feedbackStreams || v.staticMode ? gain[n] : stillGain);
            }
            write = w - 1;
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    for (auto _ : state) {
        if (v.staticMode) {
            feedback ? run(No{}, No{}, Yes{}) : run(No{}, No{}, No{});
        } else if (v.timeStreams) {
            feedback ? run(Yes{}, Yes{}, Yes{}) : run(Yes{}, Yes{}, No{});
        } else {
            feedback ? run(No{}, Yes{}, Yes{}) : run(No{}, Yes{}, No{});
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

const bool kRegistered = [] {
    for (const Variant& v : kVariants) {
        const std::string name = v.name;
        benchmark::RegisterBenchmark(("delayline/copy_loop/" + name).c_str(), CopyLoop);
        benchmark::RegisterBenchmark(("delayline/plain_loop/" + name).c_str(),
                                     [v](benchmark::State& s) { PlainLoop(s, v); });
        benchmark::RegisterBenchmark(("delayline/plugin/" + name).c_str(),
                                     [v](benchmark::State& s) { PluginVariant(s, v); });
    }
    return true;
}();

}  // namespace
