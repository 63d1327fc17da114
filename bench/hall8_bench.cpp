// Hall-8 cost per sample, processed and idle, for the shipped plug-in and each
// pinned build, beside two reference kernels of the same arithmetic built
// for the same path: the fast form (eight comb updates written out,
// positions and filter state in locals for the call) and the straightforward
// loop over the lines with positions in members; idle beside a float copy
// of the block and a scan of the bits of both buffers (the idle test's reads).
// The plug-in's process function is called the way the host calls it once
// a block's inputs are in place. On a shared machine compare the medians of
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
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

void Hall8Module(benchmark::State& state, const Build& build, bool silent) {
    if (!Runnable(state, build)) return;
    const int32_t frames = static_cast<int32_t>(state.range(0));
    std::string error;
    auto plugin = qvhost::Plugin::Load(BuildPluginPath("hall8", build), &error);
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

enum class Kernel { kFast, kStraightforward, kCopy, kScanBoth };

void Reference(benchmark::State& state, const Build& build, Kernel kernel, bool silent) {
    if (!Runnable(state, build)) return;
    const refkernels::Kernels& k = KernelsOf(build);
    const int32_t frames = static_cast<int32_t>(state.range(0));
    auto net = std::make_unique<Network>();
    refkernels::Blocks blocks(2, frames);
    float* const in = blocks[0];
    float* const out = blocks[1];
    const std::vector<float> input = InputBlock(frames, silent);
    std::copy(input.begin(), input.end(), in);
    for (auto _ : state) {
        switch (kernel) {
        case Kernel::kFast:
            k.reverb_fast(*net, in, out, frames, kSizeValue, kDampValue, kRate);
            break;
        case Kernel::kStraightforward:
            k.reverb_straightforward(*net, in, out, frames, kSizeValue, kDampValue, kRate);
            break;
        case Kernel::kCopy: k.copy(out, in, frames); break;
        case Kernel::kScanBoth: benchmark::DoNotOptimize(k.scan_both(in, out, frames)); break;
        }
        benchmark::ClobberMemory();
    }
    ReportPerSample(state, frames);
}

// <name>/<build>/<frames>, as scripts/bench-table.py names them.
const bool kRegistered = [] {
    for (const Build& build : Builds()) {
        const std::string b = std::string("/") + build.name;
        auto add = [](const std::string& name, auto&& run) {
            benchmark::RegisterBenchmark(name.c_str(), run)->Arg(64)->Arg(1024);
        };
        add("Hall8Processed" + b, [build](benchmark::State& s) { Hall8Module(s, build, false); });
        add("Hall8Idle" + b, [build](benchmark::State& s) { Hall8Module(s, build, true); });
        add("Hall8FastReferenceProcessed" + b,
            [build](benchmark::State& s) { Reference(s, build, Kernel::kFast, false); });
        add("Hall8FastReferenceIdle" + b,
            [build](benchmark::State& s) { Reference(s, build, Kernel::kFast, true); });
        add("Hall8MemberLoopProcessed" + b,
            [build](benchmark::State& s) { Reference(s, build, Kernel::kStraightforward, false); });
        add("Hall8CopyReferenceIdle" + b,
            [build](benchmark::State& s) { Reference(s, build, Kernel::kCopy, true); });
        add("Hall8ScanReferenceIdle" + b,
            [build](benchmark::State& s) { Reference(s, build, Kernel::kScanBoth, true); });
    }
    return true;
}();

}  // namespace
