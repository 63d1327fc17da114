// Cost per sample of every delay variant at a 131072-sample buffer and
// 1024-sample calls, beside two references timed in the same run: a plain
// float copy of the block, and a plain per-sample ring-buffer loop of the
// variant's own arithmetic. Read the results as ratios.
//
// The plug-in is set up through the host library (status events choose the
// variant); the timed call is the record's process entry, as a host makes it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "delayline_cases.h"
#include "qvhost.h"

namespace {

constexpr int32_t kBlock = 1024;
using namespace delaylinecases;

std::shared_ptr<qvhost::Plugin> DelayPlugin() {
    static std::shared_ptr<qvhost::Plugin> plugin = [] {
        std::string error;
        return qvhost::Plugin::Load(BenchPluginPath("delayline"), &error);
    }();
    return plugin;
}

std::unique_ptr<qvhost::Instance> MakeVariant(const Variant& v) {
    qvhost::InstanceOptions options;
    options.sample_rate = 44100.0f;
    options.block_size = kBlock;
    options.initial = VariantPins(v);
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
        : in(kBlock), time(kBlock), gain(kBlock), out(kBlock), ring(kRingSize, 0.0f) {
        for (int32_t n = 0; n < kBlock; ++n) {
            in[n] = Noise(n, 1);
            time[n] = v.time_streams ? ModulatedTime(n) : kStillTime;
            gain[n] = v.feedback_streams ? ModulatedGain(n) : v.still_feedback;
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
    const int32_t mask = kRingSize - 1;
    const bool feedback = v.feedback_streams || v.still_feedback != 0.0f;
    int32_t write = 0;
    auto run = [&](auto perSampleTime, auto interpolated, auto withFeedback) {
        const float stillX = time[0] * kTimeScale;
        const int32_t stillWhole = static_cast<int32_t>(stillX);
        const float stillFraction = stillX - static_cast<float>(stillWhole);
        const double stillGain = gain[0];
        for (int32_t n = 0; n < kBlock; ++n) {
            const int32_t w = write & mask;
            ring[w] = in[n];
            int32_t whole = stillWhole;
            float fraction = stillFraction;
            if constexpr (decltype(perSampleTime)::value) {
                const float x = time[n] * kTimeScale;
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
                ring[w] = Guarded(ring[w], y, v.feedback_streams ? gain[n] : stillGain);
            }
            write = w - 1;
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    for (auto _ : state) {
        if (v.static_mode) {
            feedback ? run(No{}, No{}, Yes{}) : run(No{}, No{}, No{});
        } else if (v.time_streams) {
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
