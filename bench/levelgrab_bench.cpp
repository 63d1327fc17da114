// LevelGrab: cost per sample of each sampling method over whole periods of
// sixteen blocks, each period closed by the module's own period callback as
// the host delivers it, beside a plain summing loop timed in the same run.
// Process calls go straight through the record's process entry; the
// callback is delivered through the host library's event path. Per period
// that callback, and for Start and Start/End the switch of process function
// it causes, cost host work (the stand-in host logs every callback), so
// their per-sample figures fall with the block size; only All works on
// every sample.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "qvhost.h"

namespace {

enum { kVolts, kFloat, kMethod, kRate };
constexpr int32_t kBlocksPerPeriod = 16;
// The host keeps every callback and queued event; a fresh instance now and
// then keeps that bookkeeping small.
constexpr int64_t kPeriodsPerInstance = 4096;

void Input(float* in, int32_t n) {
    for (int32_t i = 0; i < n; ++i) in[i] = static_cast<float>(i % 97) * 0.01f;
}

struct Rig {
    std::unique_ptr<qvhost::Instance> instance;
    QvEvent period_end{};
};

// Streaming Volts with `method`; the first period callback is queued.
bool Prepare(Rig* rig, const std::shared_ptr<qvhost::Plugin>& plugin, int32_t method, int32_t block,
             std::string* error) {
    qvhost::InstanceOptions options;
    options.block_size = block;
    options.initial[kVolts] = qvhost::PinValue::Samples(qvhost::Source::Constant(0.0f, PS_STREAMING));
    options.initial[kMethod] = qvhost::PinValue::Choice(method);
    rig->instance = qvhost::Instance::Create(plugin, options, error);
    if (!rig->instance) return false;
    rig->instance->RunBlock(1);
    const auto queued = qvhost::Callbacks(rig->instance->log(), HC_ADD_EVENT);
    if (queued.empty()) {
        *error = "no period callback queued";
        return false;
    }
    rig->period_end = queued.front().event;
    Input(rig->instance->Buffer(kVolts), block);
    rig->instance->ClearLog();
    return true;
}

void LevelGrabMethod(benchmark::State& state, int32_t method) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::string error;
    auto plugin = qvhost::Plugin::Load(BenchPluginPath("levelgrab"), &error);
    if (!plugin) return state.SkipWithError(error.c_str());
    Rig rig;
    if (!Prepare(&rig, plugin, method, block, &error)) return state.SkipWithError(error.c_str());
    int64_t periods = 0;
    for (auto _ : state) {
        if (++periods == kPeriodsPerInstance) {
            state.PauseTiming();
            periods = 0;
            if (!Prepare(&rig, plugin, method, block, &error)) return state.SkipWithError(error.c_str());
            state.ResumeTiming();
        }
        QVModuleRecord2* record = rig.instance->record2();
        for (int32_t b = 0; b < kBlocksPerPeriod; ++b) {
            // Re-read as the host does: Start and Start/End switch functions.
            record->process_function(record->object, 0, block);
        }
        rig.instance->DeliverEvent(rig.period_end);
    }
    benchmark::DoNotOptimize(rig.instance->ReadMember<float>(kFloat));
    state.SetItemsProcessed(state.iterations() * block * kBlocksPerPeriod);
}

void LevelGrabStart(benchmark::State& state) { LevelGrabMethod(state, 0); }
void LevelGrabEnd(benchmark::State& state) { LevelGrabMethod(state, 1); }
void LevelGrabStartEnd(benchmark::State& state) { LevelGrabMethod(state, 2); }
void LevelGrabAll(benchmark::State& state) { LevelGrabMethod(state, 3); }

// Reference: a single-precision running sum over the same samples.
__attribute__((noinline)) float Sum(const float* in, int32_t n, float sum) {
    for (int32_t i = 0; i < n; ++i) sum += in[i];
    return sum;
}

void LevelGrabReferenceSum(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::vector<float> in(static_cast<size_t>(block));
    Input(in.data(), block);
    float sum = 0.0f;
    for (auto _ : state) {
        for (int32_t b = 0; b < kBlocksPerPeriod; ++b) sum = Sum(in.data(), block, sum);
        benchmark::DoNotOptimize(sum);
        sum = 0.0f;
    }
    state.SetItemsProcessed(state.iterations() * block * kBlocksPerPeriod);
}

BENCHMARK(LevelGrabStart)->Arg(64)->Arg(1024);
BENCHMARK(LevelGrabEnd)->Arg(64)->Arg(1024);
BENCHMARK(LevelGrabStartEnd)->Arg(64)->Arg(1024);
BENCHMARK(LevelGrabAll)->Arg(64)->Arg(1024);
BENCHMARK(LevelGrabReferenceSum)->Arg(64)->Arg(1024);

}  // namespace
