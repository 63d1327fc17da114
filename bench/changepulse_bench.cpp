// ChangePulse: cost per sample of change detection on a quiet and on a
// constantly changing input, and cost per call of the countdown to sleep,
// each beside a plain loop that compares every sample with the last one.
// Calls go straight through the record's process entry, as the host makes
// them, without the stand-in host's per-call bookkeeping.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "qvhost.h"

namespace {

constexpr int32_t kIn = 0;
constexpr int32_t kGate = 1;

std::unique_ptr<qvhost::Instance> Start(int32_t block, int32_t status, std::string* error) {
    return StartWithInput("changepulse", block, kIn, qvhost::Source::Constant(0.5f, status), error);
}

// Quiet input: no sample differs. Busy input: every sample differs, so the
// pulse is restarted on every sample and never ends (no status reports).
void Input(float* in, int32_t n, bool busy) {
    for (int32_t i = 0; i < n; ++i) in[i] = busy ? static_cast<float>(i) * 0.001f : 0.5f;
}

void ChangePulseDetect(benchmark::State& state, bool busy) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::string error;
    auto instance = Start(block, PS_STREAMING, &error);
    if (!instance) return state.SkipWithError(error.c_str());
    QVModuleRecord1* record = instance->record1();
    const QVProcess1 process = record->process;
    Input(instance->Buffer(kIn), block, busy);
    for (auto _ : state) process(record, 0, block);
    benchmark::DoNotOptimize(instance->Buffer(kGate)[block - 1]);
    if (!qvhost::Callbacks(instance->log(), HC_SLEEP).empty()) state.SkipWithError("asked to sleep");
    state.SetItemsProcessed(state.iterations() * block);
}

void ChangePulseDetectQuiet(benchmark::State& state) { ChangePulseDetect(state, false); }
void ChangePulseDetectBusy(benchmark::State& state) { ChangePulseDetect(state, true); }

// Static input: every call runs the countdown.
void ChangePulseCountdown(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    std::string error;
    auto instance = Start(kHugeBlock, PS_STATIC, &error);
    if (!instance) return state.SkipWithError(error.c_str());
    Input(instance->Buffer(kIn), frames, false);
    instance->DeliverEvent(QvEvent{instance->clock(), EV_PIN_STATUS, PS_STATIC, 0, nullptr, nullptr});
    TimeCountdown(state, *instance, frames);
}

// Reference: compare with the last value, write 1 or 0.
__attribute__((noinline)) void CompareWithLast(const float* in, float* out, int32_t n, float* last) {
    float previous = *last;
    for (int32_t i = 0; i < n; ++i) {
        out[i] = in[i] != previous ? 1.0f : 0.0f;
        previous = in[i];
    }
    *last = previous;
}

void ChangePulseReferenceCompare(benchmark::State& state, bool busy) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::vector<float> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    Input(in.data(), n, busy);
    float last = 0.5f;
    for (auto _ : state) {
        CompareWithLast(in.data(), out.data(), n, &last);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void ChangePulseReferenceCompareQuiet(benchmark::State& state) {
    ChangePulseReferenceCompare(state, false);
}
void ChangePulseReferenceCompareBusy(benchmark::State& state) {
    ChangePulseReferenceCompare(state, true);
}

// Reference per call: the same comparison reached through a function pointer.
void ChangePulseReferenceCompareCall(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::vector<float> in(static_cast<size_t>(n), 0.5f), out(static_cast<size_t>(n));
    void (*volatile compare)(const float*, float*, int32_t, float*) = &CompareWithLast;
    float last = 0.5f;
    for (auto _ : state) {
        compare(in.data(), out.data(), n, &last);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ChangePulseDetectQuiet)->Arg(64)->Arg(1024);
BENCHMARK(ChangePulseDetectBusy)->Arg(64)->Arg(1024);
BENCHMARK(ChangePulseReferenceCompareQuiet)->Arg(64)->Arg(1024);
BENCHMARK(ChangePulseReferenceCompareBusy)->Arg(64)->Arg(1024);
BENCHMARK(ChangePulseCountdown)->Arg(1)->Arg(64);
BENCHMARK(ChangePulseReferenceCompareCall)->Arg(1)->Arg(64);

}  // namespace
