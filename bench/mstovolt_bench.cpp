// ms to Voltage: cost per sample of a converting call and of a call that
// only holds its value, and cost per call of the countdown to sleep, each
// beside a plain loop writing a constant into the same buffer.
// Calls go straight through the record's process entry, as the host makes
// them, without the stand-in host's per-call bookkeeping.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "qvhost.h"

namespace {

constexpr int32_t kIn = 0;
constexpr int32_t kOut = 1;

std::unique_ptr<qvhost::Instance> Start(int32_t block, int32_t status, std::string* error) {
    return StartWithInput("mstovolt", block, kIn, qvhost::Source::Constant(100.0f, status), error);
}

// Streaming input; `converting` alternates the input so every call converts.
void MsToVoltStreaming(benchmark::State& state, bool converting) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::string error;
    auto instance = Start(block, PS_STREAMING, &error);
    if (!instance) return state.SkipWithError(error.c_str());
    QVModuleRecord1* record = instance->record1();
    const QVProcess1 process = record->process;
    float* in = instance->Buffer(kIn);
    float ms = 100.0f;
    for (auto _ : state) {
        if (converting) {
            ms = ms == 100.0f ? 200.0f : 100.0f;
            in[0] = ms;
        }
        process(record, 0, block);
    }
    benchmark::DoNotOptimize(instance->Buffer(kOut)[block - 1]);
    state.SetItemsProcessed(state.iterations() * block);
}

void MsToVoltConverting(benchmark::State& state) { MsToVoltStreaming(state, true); }
void MsToVoltHolding(benchmark::State& state) { MsToVoltStreaming(state, false); }

// Static input: every call runs the countdown.
void MsToVoltCountdown(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    std::string error;
    auto instance = Start(kHugeBlock, PS_STATIC, &error);
    if (!instance) return state.SkipWithError(error.c_str());
    TimeCountdown(state, *instance, frames);
}

// Reference: what the held output costs at the very least.
__attribute__((noinline)) void FillConstant(float* out, int32_t n, float value) {
    for (int32_t i = 0; i < n; ++i) out[i] = value;
}

void MsToVoltReferenceFill(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::vector<float> out(static_cast<size_t>(n));
    for (auto _ : state) {
        FillConstant(out.data(), n, 0.6666666f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Reference per call: the same fill reached through a function pointer.
void MsToVoltReferenceFillCall(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::vector<float> out(static_cast<size_t>(n));
    void (*volatile fill)(float*, int32_t, float) = &FillConstant;
    for (auto _ : state) {
        fill(out.data(), n, 0.6666666f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(MsToVoltConverting)->Arg(64)->Arg(1024);
BENCHMARK(MsToVoltHolding)->Arg(64)->Arg(1024);
BENCHMARK(MsToVoltReferenceFill)->Arg(64)->Arg(1024);
BENCHMARK(MsToVoltCountdown)->Arg(1)->Arg(64);
BENCHMARK(MsToVoltReferenceFillCall)->Arg(1)->Arg(64);

}  // namespace
