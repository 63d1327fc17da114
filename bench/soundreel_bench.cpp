// SoundReel playback cost per output sample from a page-cached 16-bit
// stereo file, at speed 1.0 and at pitches between table entries, beside
// libsndfile, and beside plain read() plus 16-bit conversion, reading the
// same file in 1023-frame chunks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "qvhost.h"

namespace {

constexpr int32_t kBlock = 1024;
constexpr int kChunkFrames = 1023;
constexpr uint32_t kFileFrames = 441000;  // ten seconds
const char kPath[] = "/tmp/qvbench-soundreel.wav";

enum { kGate = 0, kFile = 2, kPitch = 6, kRepeat = 8 };

void Put(std::vector<char>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}

// Written once per run and read back whole, so both readers find it cached.
const std::string& BenchFile() {
    static const std::string path = [] {
        std::vector<char> b;
        b.insert(b.end(), {'R', 'I', 'F', 'F'});
        Put(b, 36 + kFileFrames * 4, 4);
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        Put(b, 16, 4);
        Put(b, 1, 2);
        Put(b, 2, 2);
        Put(b, 44100, 4);
        Put(b, 44100 * 4, 4);
        Put(b, 4, 2);
        Put(b, 16, 2);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        Put(b, kFileFrames * 4, 4);
        for (uint32_t k = 0; k < kFileFrames; ++k) {
            Put(b, (k * 7919u) & 0xFFFF, 2);
            Put(b, (k * 104729u) & 0xFFFF, 2);
        }
        std::ofstream(kPath, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
        std::ifstream in(kPath, std::ios::binary);
        std::vector<char> back(b.size());
        in.read(back.data(), static_cast<std::streamsize>(back.size()));
        std::atexit([] { std::remove(kPath); });
        return std::string(kPath);
    }();
    return path;
}

// The module's own cost: its process function on full blocks, called the
// way the host does once the inputs are in place. Repeat keeps it playing
// through the whole file again and again.
void SoundReelPlay(benchmark::State& state) {
    const float pitch = static_cast<float>(state.range(0)) / 10000.0f;  // millivolts to sample units
    std::string error;
    auto plugin = qvhost::Plugin::Load(BenchPluginPath("soundreel"), &error);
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

void RawReadConvert(benchmark::State& state) {
    constexpr off_t kDataOffset = 44;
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
        for (int32_t i = 0; i < samples; ++i) converted[i] = raw[i] * (1.0f / 32768.0f);
        benchmark::DoNotOptimize(converted.data());
        frames += samples / 2;
    }
    state.SetItemsProcessed(frames);
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    close(fd);
}

}  // namespace

// Pitch in millivolts: 5 V plays at speed 1.0; 5.3 V and 5.37 V lie between table entries.
BENCHMARK(SoundReelPlay)->Arg(5000)->Arg(5300)->Arg(5370)->ArgName("pitch_mV");
BENCHMARK(LibsndfileRead);
BENCHMARK(RawReadConvert);
