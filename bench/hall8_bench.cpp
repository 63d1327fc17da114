// Hall-8 cost per sample, processed and idle, beside two reference kernels
// of the same arithmetic timed in the same run: the fast form (eight comb
// updates written out, positions and filter state in locals for the call)
// and the straightforward loop over the lines with positions in members;
// idle beside a float copy of the block.
// The plug-in's process function is called the way the host calls it once
// a block's inputs are in place. On a shared machine compare the medians of
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "hall8_reference.h"
#include "qvhost.h"

namespace {

using namespace hall8ref;

constexpr float kRate = 48000.0f;

void ReportPerSample(benchmark::State& state, int32_t frames) {
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Hall8Module(benchmark::State& state, bool silent) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    std::string error;
    auto plugin = qvhost::Plugin::Load(BenchPluginPath("hall8"), &error);
    if (!plugin) return state.SkipWithError(error.c_str());
    qvhost::InstanceOptions options;
    options.sample_rate = kRate;
    options.block_size = frames;
    options.initial[kInput] = qvhost::PinValue::Float(0.0f);
    options.initial[kSize] = qvhost::PinValue::Float(kSizeValue);
    options.initial[kDamp] = qvhost::PinValue::Float(kDampValue);
    auto reverb = qvhost::Instance::Create(plugin, options, &error);
    if (!reverb) return state.SkipWithError(error.c_str());
    reverb->RunBlock(frames);  // status events delivered, parameter buffers filled
    const std::vector<float> in = InputBlock(frames, silent);
    float* input = reverb->Buffer(kInput);
    float* output = reverb->Buffer(kOutput);
    for (int32_t i = 0; i < frames; ++i) {
        input[i] = in[i];
        output[i] = 0.0f;
    }
    QVModuleRecord2* record = reverb->record2();
    const QVProcessFunction process = record->process_function;
    for (auto _ : state) {
        process(record->object, 0, frames);
        benchmark::ClobberMemory();
    }
    ReportPerSample(state, frames);
}

template <void (*Kernel)(Network&, const float*, float*, int32_t, float, float, float)>
void Reference(benchmark::State& state, bool silent) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    auto net = std::make_unique<Network>();
    const std::vector<float> in = InputBlock(frames, silent);
    std::vector<float> out(static_cast<size_t>(frames), 0.0f);
    for (auto _ : state) {
        Kernel(*net, in.data(), out.data(), frames, kSizeValue, kDampValue, kRate);
        benchmark::ClobberMemory();
    }
    ReportPerSample(state, frames);
}

void Hall8CopyReferenceIdle(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    const std::vector<float> in = InputBlock(frames, true);
    std::vector<float> out(static_cast<size_t>(frames), 0.0f);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), sizeof(float) * static_cast<size_t>(frames));
        benchmark::ClobberMemory();
    }
    ReportPerSample(state, frames);
}

void Hall8Processed(benchmark::State& state) { Hall8Module(state, false); }
void Hall8Idle(benchmark::State& state) { Hall8Module(state, true); }
void Hall8FastReferenceProcessed(benchmark::State& state) { Reference<hall8ref::FastKernel>(state, false); }
void Hall8FastReferenceIdle(benchmark::State& state) { Reference<hall8ref::FastKernel>(state, true); }
void Hall8MemberLoopProcessed(benchmark::State& state) { Reference<hall8ref::MemberKernel>(state, false); }

}  // namespace

BENCHMARK(Hall8Processed)->Arg(64)->Arg(1024);
BENCHMARK(Hall8FastReferenceProcessed)->Arg(64)->Arg(1024);
BENCHMARK(Hall8MemberLoopProcessed)->Arg(64)->Arg(1024);
BENCHMARK(Hall8Idle)->Arg(64)->Arg(1024);
BENCHMARK(Hall8FastReferenceIdle)->Arg(64)->Arg(1024);
BENCHMARK(Hall8CopyReferenceIdle)->Arg(64)->Arg(1024);
