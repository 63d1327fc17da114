// Shared helpers for the benchmarks.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvhost.h"
#include "reference_kernels.h"

inline std::string BenchPluginPath(const std::string& name) {
    return std::string(QV_PLUGIN_DIR) + "/" + name + ".so";
}

// A build of the plug-ins the per-path benchmarks time: the shipped files,
// beside the kernels of the widest path this processor runs, or a build
// pinned to one path beside that path's kernels.
struct Build {
    const char* name;  // "shipped", "sse2", "avx2", "avx512": part of the benchmark names
    bool pinned;
    refkernels::Path path;
};

// The shipped files, then every pinned build.
std::vector<Build> Builds();

std::string BuildPluginPath(const std::string& name, const Build& build);
const refkernels::Kernels& KernelsOf(const Build& build);

// False, the benchmark skipped with the reason, when this processor cannot
// run the build's path.
bool Runnable(benchmark::State& state, const Build& build);

// The largest block the host allows: a countdown this long outlasts millions
// of short calls.
constexpr int32_t kHugeBlock = 1 << 22;

// An opened instance of plug-in `name` with `input` on pin `pin`, after a
// first one-sample run (status events delivered, process function chosen).
// Null and *error on failure.
std::unique_ptr<qvhost::Instance> StartWithInput(const std::string& name, int32_t block, int32_t pin,
                                                 const qvhost::Source& input, std::string* error);

// Times first-generation process calls of `frames` samples straight through
// the record while the module counts down to sleep. A status event re-arms
// the countdown (outside the timing) long before it runs out; a module that
// asks to sleep all the same fails the benchmark.
void TimeCountdown(benchmark::State& state, qvhost::Instance& instance, int32_t frames);
