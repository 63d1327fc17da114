/*
 * Prepares plug-in instances for the benchmarks and times the ones that count down to sleep.
 * Builds lists what to time; the path, kernel and runnable helpers each take one entry of that
 * list. Callers check Runnable before they load a pinned plug-in or run its kernels.
 */
#include "bench_support.h"

std::unique_ptr<qvhost::Instance> StartWithInput(const std::string& name, int32_t block, int32_t pin,
                                                 const qvhost::Source& input, std::string* error) {
    auto plugin = qvhost::Plugin::Load(BenchPluginPath(name), error);
    if (!plugin) return nullptr;
    qvhost::InstanceOptions options;
    options.block_size = block;
    options.initial[pin] = qvhost::PinValue::Samples(input);
    auto instance = qvhost::Instance::Create(plugin, options, error);
    if (instance) instance->RunBlock(1);
    return instance;
}

void TimeCountdown(benchmark::State& state, qvhost::Instance& instance, int32_t frames) {
    QVModuleRecord1* record = instance.record1();
    const QVProcess1 process = record->process;
    // Direct process calls are tallied here, so each re-arming event carries the sample time the
    // module has reached.
    uint32_t module_clock = instance.clock();
    // Half a block's worth of calls: 4194304 samples at 64 frames gives 32768. The block must hold
    // at least two calls, or this is 0 and the counter does not match it.
    const uint32_t calls_per_arming = (instance.block_size() / frames) / 2;
    uint32_t calls = 0;
    for (auto _ : state) {
        if (++calls == calls_per_arming) {
            state.PauseTiming();
            calls = 0;
            instance.DeliverEvent(QvEvent{module_clock, EV_PIN_STATUS, PS_STATIC, 0, nullptr, nullptr});
            state.ResumeTiming();
        }
        process(record, 0, frames);
        module_clock += static_cast<uint32_t>(frames);
    }
    if (!qvhost::Callbacks(instance.log(), HC_SLEEP).empty()) state.SkipWithError("asked to sleep");
    state.SetItemsProcessed(state.iterations());
}

std::vector<Build> Builds() {
    std::vector<Build> builds = {{"shipped", false, refkernels::WidestPath()}};
    for (refkernels::Path path : refkernels::kPaths) {
        builds.push_back({refkernels::PathName(path), true, path});
    }
    return builds;
}

std::string BuildPluginPath(const std::string& name, const Build& build) {
    if (!build.pinned) return BenchPluginPath(name);
    // Pinned builds share file names, so build.name must also be their directory name.
    return std::string(QV_PINNED_DIR) + "/" + build.name + "/" + name + ".so";
}

const refkernels::Kernels& KernelsOf(const Build& build) {
    return refkernels::KernelsFor(build.path);
}

bool Runnable(benchmark::State& state, const Build& build) {
    const char* why = nullptr;
    if (refkernels::CpuRuns(build.path, &why)) return true;
    state.SkipWithError(why);
    return false;
}
