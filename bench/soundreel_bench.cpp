// SoundReel playback cost per output sample from a page-cached 16-bit
// stereo file, at speed 1.0 and at pitches between table entries, for the
// shipped plug-in and each pinned build, beside libsndfile, beside plain
// read() plus the 16-bit conversion built for the same path, reading the
// same file in 1023-frame chunks, and beside the plain player built for the
// path: the module's refill reads, its window's conversion and the output
// loops, without its transport.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "qvhost.h"
#include "soundreel_file.h"

namespace {

constexpr int32_t kBlock = 1024;
constexpr int kChunkFrames = 1023;
constexpr uint32_t kFileFrames = 441000;  // ten seconds
const char kPath[] = "/tmp/qvbench-soundreel.wav";

using namespace soundreelfile;

// Written once per run and read back whole, so both readers find it cached.
const std::string& BenchFile() {
    static const std::string path = [] {
        soundreelfile::Write(kPath, kFileFrames, 44100);
        std::atexit([] { std::remove(kPath); });
        return std::string(kPath);
    }();
    return path;
}

// The module's own cost: its process function on full blocks, called the
// way the host does once the inputs are in place. Repeat keeps it playing
// through the whole file again and again.
void SoundReelPlay(benchmark::State& state, const Build& build) {
    if (!Runnable(state, build)) return;
    const float pitch = static_cast<float>(state.range(0)) / 10000.0f;  // millivolts to sample units
    std::string error;
    auto plugin = qvhost::Plugin::Load(BuildPluginPath("soundreel", build), &error);
    if (!plugin) return state.SkipWithError(error.c_str());
    qvhost::InstanceOptions options;
    options.block_size = kBlock;
    options.initial[kGate] = qvhost::PinValue::Samples(qvhost::Source::Constant(0.5f, PS_STREAMING));
    options.initial[kPitch] = qvhost::PinValue::Samples(qvhost::Source::Constant(pitch, PS_STREAMING));
    options.initial[kRepeat] = qvhost::PinValue::Choice(1);
    options.initial[kFile] = qvhost::PinValue::Text(BenchFile());
    auto reel = qvhost::Instance::Create(plugin, options, &error);
    if (!reel) return state.SkipWithError(error.c_str());
    reel->RunBlock(kBlock);  // status events delivered, file loaded, inputs filled
    for (auto _ : state) reel->CallProcess(0, kBlock);
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kBlock),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void LibsndfileRead(benchmark::State& state) {
    SF_INFO info{};
    SNDFILE* file = sf_open(BenchFile().c_str(), SFM_READ, &info);
    if (!file) return state.SkipWithError(sf_strerror(nullptr));
    std::vector<float> interleaved(kChunkFrames * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        const sf_count_t n = sf_readf_float(file, interleaved.data(), kChunkFrames);
        benchmark::DoNotOptimize(interleaved.data());
        frames += n;
        if (n < kChunkFrames) sf_seek(file, 0, SEEK_SET);
    }
    state.SetItemsProcessed(frames);
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    sf_close(file);
}

void RawReadConvert(benchmark::State& state, const Build& build) {
    if (!Runnable(state, build)) return;
    const refkernels::Kernels& k = KernelsOf(build);
    const int fd = open(BenchFile().c_str(), O_RDONLY);
    if (fd < 0) return state.SkipWithError("cannot open the file");
    std::vector<int16_t> raw(kChunkFrames * 2);
    std::vector<float> converted(kChunkFrames * 2);
    lseek(fd, kDataOffset, SEEK_SET);
    int64_t frames = 0;
    for (auto _ : state) {
        ssize_t got = read(fd, raw.data(), raw.size() * sizeof(int16_t));
        if (got < static_cast<ssize_t>(raw.size() * sizeof(int16_t))) {
            lseek(fd, kDataOffset, SEEK_SET);
            got = got < 0 ? 0 : got;
        }
        const int32_t samples = static_cast<int32_t>(got / 2);
        k.pcm16_to_float(raw.data(), converted.data(), samples);
        benchmark::DoNotOptimize(converted.data());
        frames += samples / 2;
    }
    state.SetItemsProcessed(frames);
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    close(fd);
}

// The player's reads: pread() at the frame asked for, as the module's file
// reader does on this platform.
int32_t ReadFrames(void* fd, int32_t at, int16_t* to, int32_t frames) {
    const off_t offset = kDataOffset + static_cast<off_t>(at) * 4;
    const ssize_t got = pread(*static_cast<int*>(fd), to, static_cast<size_t>(frames) * 4, offset);
    return got < 0 ? 0 : static_cast<int32_t>(got / 4);
}

void PlainPlayer(benchmark::State& state, const Build& build) {
    if (!Runnable(state, build)) return;
    const refkernels::Kernels& k = KernelsOf(build);
    const float pitch = static_cast<float>(state.range(0)) / 10000.0f;
    int fd = open(BenchFile().c_str(), O_RDONLY);
    if (fd < 0) return state.SkipWithError("cannot open the file");
    // The window, left and right, and the three outputs.
    refkernels::Blocks blocks(5, kBlock);
    std::vector<int16_t> raw(refkernels::kPlayerRefillFrames * 2);
    const float last_frame = static_cast<float>(kFileFrames - 1);  // End Adj 10 V
    refkernels::Player player{ReadFrames, &fd, raw.data(), blocks[0], blocks[1],
                              SpeedAt(pitch), last_frame, 1.0f / last_frame};
    for (auto _ : state) {
        k.plain_player(player, blocks[2], blocks[3], blocks[4], kBlock);
        benchmark::DoNotOptimize(blocks[2]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kBlock),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    close(fd);
}

// <name>/<build>, as scripts/bench-table.py names them. Pitch in millivolts:
// 5 V plays at speed 1.0; 5.3 V and 5.37 V lie between table entries.
const bool kRegistered = [] {
    for (const Build& build : Builds()) {
        const std::string b = std::string("/") + build.name;
        benchmark::RegisterBenchmark(("SoundReelPlay" + b).c_str(),
                                     [build](benchmark::State& s) { SoundReelPlay(s, build); })
            ->Arg(5000)
            ->Arg(5300)
            ->Arg(5370)
            ->ArgName("pitch_mV");
        benchmark::RegisterBenchmark(("RawReadConvert" + b).c_str(),
                                     [build](benchmark::State& s) { RawReadConvert(s, build); });
        benchmark::RegisterBenchmark(("PlainPlayer" + b).c_str(),
                                     [build](benchmark::State& s) { PlainPlayer(s, build); })
            ->Arg(5000)
            ->Arg(5300)
            ->ArgName("pitch_mV");
    }
    return true;
}();

}  // namespace

BENCHMARK(LibsndfileRead);
