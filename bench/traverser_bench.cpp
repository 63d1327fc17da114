// Traverser: cost per sample of ProcessStep with no pulse, with a pulse on
// every other sample (Wrap and Reverse at Bounds), and with every pulse
// carrying a step of several spans, beside a plain edge counter timed in the
// same run. Calls go straight through the record's process entry, as the
// host makes them once a block's inputs are in place.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "qvhost.h"

namespace {

enum { kPulseIn, kStepAmount, kStart, kEnd, kReset, kMode, kOnOff, kOutput };
enum { kWrap = 2, kReverse = 3 };

struct Load {
    bool pulses;  // a rising edge on every other sample, else none
    int32_t mode;
    float step;
};

void Pulses(float* pulse, int32_t n, bool pulses) {
    for (int32_t i = 0; i < n; ++i) pulse[i] = pulses && (i & 1) != 0 ? 1.0f : 0.0f;
}

void TraverserStep(benchmark::State& state, const Load& load) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::string error;
    auto plugin = qvhost::Plugin::Load(BenchPluginPath("traverser"), &error);
    if (!plugin) return state.SkipWithError(error.c_str());
    qvhost::InstanceOptions options;
    options.block_size = block;
    options.initial[kPulseIn] = qvhost::PinValue::Samples(qvhost::Source::Constant(0.0f, PS_STREAMING));
    options.initial[kMode] = qvhost::PinValue::Choice(load.mode);
    auto instance = qvhost::Instance::Create(plugin, options, &error);
    if (!instance) return state.SkipWithError(error.c_str());
    instance->RunBlock(1);  // status events select ProcessStep
    Pulses(instance->Buffer(kPulseIn), block, load.pulses);
    for (int32_t pin : {kStepAmount, kStart, kEnd, kReset}) {
        const float value = pin == kStepAmount ? load.step : pin == kEnd ? 0.5f : 0.0f;
        float* buffer = instance->Buffer(pin);
        for (int32_t i = 0; i < block; ++i) buffer[i] = value;
    }
    QVModuleRecord2* record = instance->record2();
    const QVProcessFunction process = record->process_function;
    for (auto _ : state) {
        process(record->object, 0, block);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(instance->Buffer(kOutput)[block - 1]);
    if (record->process_function != process) state.SkipWithError("process function changed");
    state.SetItemsProcessed(state.iterations() * block);
}

void TraverserStepQuiet(benchmark::State& state) { TraverserStep(state, {false, kWrap, 0.1f}); }
void TraverserStepWrap(benchmark::State& state) { TraverserStep(state, {true, kWrap, 0.1f}); }
void TraverserStepReverse(benchmark::State& state) { TraverserStep(state, {true, kReverse, 0.1f}); }
// 7.3 against a span of 0.6: twelve spans to take off on every pulse.
void TraverserStepReduced(benchmark::State& state) { TraverserStep(state, {true, kWrap, 7.3f}); }

// Reference: rising-edge detection and a fixed step, written to the output.
__attribute__((noinline)) void CountEdges(const float* pulse, float* out, int32_t n, float* value,
                                         float* previous) {
    float v = *value;
    float prev = *previous;
    for (int32_t i = 0; i < n; ++i) {
        if (pulse[i] != 0.0f && prev == 0.0f) v += 0.1f;
        out[i] = v;
        prev = pulse[i];
    }
    *value = v;
    *previous = prev;
}

void TraverserReferenceEdgeCount(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::vector<float> pulse(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    Pulses(pulse.data(), n, true);
    float value = 0.0f;
    float previous = 0.0f;
    for (auto _ : state) {
        CountEdges(pulse.data(), out.data(), n, &value, &previous);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(TraverserStepQuiet)->Arg(64)->Arg(1024);
BENCHMARK(TraverserStepWrap)->Arg(64)->Arg(1024);
BENCHMARK(TraverserStepReverse)->Arg(64)->Arg(1024);
BENCHMARK(TraverserStepReduced)->Arg(64)->Arg(1024);
BENCHMARK(TraverserReferenceEdgeCount)->Arg(64)->Arg(1024);

}  // namespace
