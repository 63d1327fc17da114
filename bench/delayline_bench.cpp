// Cost per sample of every delay case (bench/delayline_cases.h) on 1024-sample
// calls, for the shipped plug-in and each pinned build, beside references
// built for the same path: the fixed delays beside their arithmetic floor
// (the variant's per-sample sum over contiguous cache-resident arrays) and
// memory floor (the same stretches moved through a ring of the same size
// with block copies), the short static delay also beside a float copy, the
// moving delays beside the plain per-sample loop of their arithmetic. Read
// the results as ratios (scripts/bench-table.py).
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

void PluginCase(benchmark::State& state, const Build& build, const Case& c) {
    if (!Runnable(state, build)) return;
    std::string error;
    auto plugin = qvhost::Plugin::Load(BuildPluginPath("delayline", build), &error);
    if (plugin == nullptr) return state.SkipWithError(error.c_str());
    qvhost::InstanceOptions options;
    options.sample_rate = 44100.0f;
    options.block_size = kBlock;
    options.initial = CasePins(c);
    auto instance = qvhost::Instance::Create(plugin, options, &error);
    if (instance == nullptr) return state.SkipWithError(error.c_str());
    instance->RunFor(4 * kBlock);  // statuses delivered, buffers filled
    QVModuleRecord2* record = instance->record2();
    for (auto _ : state) {
        record->process_function(record->object, 0, kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// --- references ---------------------------------------------------------------

// The case's inputs as the module reads them, and the references' arrays.
struct Signals {
    refkernels::Blocks blocks;
    float* in;
    float* out;  // a sample longer, for the interpolating stretch
    float* stored;
    float* history;  // the samples read
    std::vector<float> time, gain;
    refkernels::RingBuffer ring;
    int32_t whole;
    float fraction;

    explicit Signals(const Case& c)
        : blocks(4, kBlock + 1),
          in(blocks[0]),
          out(blocks[1]),
          stored(blocks[2]),
          history(blocks[3]),
          time(kBlock),
          gain(kBlock),
          ring(RingSize(c.max_delay)) {
        for (int32_t n = 0; n < kBlock; ++n) {
            in[n] = Noise(static_cast<uint32_t>(n), 1);
            time[n] = DelayTime(c, static_cast<uint32_t>(n));
            gain[n] = Gain(c, static_cast<uint32_t>(n));
        }
        for (int32_t n = 0; n <= kBlock; ++n) history[n] = Noise(static_cast<uint32_t>(n), 2);
        const float delay = time[0] * kTimeScale;
        whole = static_cast<int32_t>(delay);
        fraction = delay - static_cast<float>(whole);
    }
};

void Reference(benchmark::State& state, const Build& build, const Case& c, Yardstick yardstick) {
    if (!Runnable(state, build)) return;
    const refkernels::Kernels& k = KernelsOf(build);
    Signals s(c);
    const Variant& v = c.variant;
    const double gain = v.still_feedback;
    const bool feedback = v.still_feedback != 0.0f;
    for (auto _ : state) {
        switch (yardstick) {
        case Yardstick::kArithmetic:
            if (v.static_mode && feedback) {
                k.static_feedback_sum(s.in, s.history, s.gain.data(), s.stored, s.out, kBlock);
            } else if (v.static_mode) {
                k.static_sum(s.in, s.history, s.stored, s.out, kBlock);
            } else if (feedback) {
                k.interpolated_feedback_sum(s.in, s.history, s.stored, s.out, kBlock, s.fraction,
                                            gain);
            } else {
                k.interpolated_sum(s.in, s.history, s.stored, s.out, kBlock, s.fraction);
            }
            break;
        case Yardstick::kMemory:
            k.ring_stretches(s.ring.ring, s.in, s.out, kBlock, s.whole, v.static_mode ? 0 : 1);
            break;
        case Yardstick::kCopy: k.copy(s.out, s.in, kBlock); break;
        case Yardstick::kPlainLoop:
            if (v.feedback_streams) {
                k.interpolated_streamed_feedback_loop(s.ring.ring, s.in, s.out, kBlock,
                                                      s.time.data(), kTimeScale, s.gain.data());
            } else if (feedback) {
                k.interpolated_feedback_loop(s.ring.ring, s.in, s.out, kBlock, s.time.data(),
                                             kTimeScale, gain);
            } else {
                k.interpolated_loop(s.ring.ring, s.in, s.out, kBlock, s.time.data(), kTimeScale);
            }
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// delayline/<build>/<variant>/<delay>/<subject>, as scripts/bench-table.py names them.
const bool kRegistered = [] {
    const char* const kNames[] = {"arithmetic", "memory", "copy", "plain"};  // by Yardstick
    for (const Build& build : Builds()) {
        for (const Case& c : Cases()) {
            const std::string prefix =
                std::string("delayline/") + build.name + "/" + c.variant.name + "/" + c.delay + "/";
            benchmark::RegisterBenchmark(
                (prefix + "plugin").c_str(),
                [build, c](benchmark::State& s) { PluginCase(s, build, c); });
            for (const Yardstick yardstick : YardsticksOf(c)) {
                benchmark::RegisterBenchmark(
                    (prefix + kNames[static_cast<int>(yardstick)]).c_str(),
                    [build, c, yardstick](benchmark::State& s) {
                        Reference(s, build, c, yardstick);
                    });
            }
        }
    }
    return true;
}();

}  // namespace
