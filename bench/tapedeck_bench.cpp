// TapeDeck recording cost per frame for each file format, beside libsndfile
// writing the same floats to the same format, and beside plain write() of
// the packed bytes, in 1024-frame chunks. All restart their file every 256
// blocks so the files stay small. The plain write is also timed after a
// header as long as the recorder's, where each chunk spans two pages as the
// recorder's blocks do.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "qvhost.h"

namespace {

constexpr int32_t kBlock = 1024;
constexpr int kBlocksPerTake = 256;  // restart every take so files stay small

enum { kGate, kInputL, kInputR, kRecordStop, kWaveFile, kFileFormat };

struct Format {
    int bits;
    int channels;
};
const Format kFormats[] = {{16, 2}, {16, 1}, {24, 2}, {24, 1}};

std::string TakePath(const char* who, int format) {
    return "/tmp/qvbench-" + std::string(who) + "-" + std::to_string(format) + ".wav";
}

float Signal(uint32_t clock) { return std::sin(clock * 0.01f) * 0.7f; }

// The recorder's own cost: its process function on a full block of gated
// frames, called the way the host does once the block's inputs are in place.
std::unique_ptr<qvhost::Instance> StartTake(const std::shared_ptr<qvhost::Plugin>& plugin, int format,
                                            std::string* error) {
    qvhost::InstanceOptions options;
    options.sample_rate = 48000.0f;
    options.block_size = kBlock;
    options.initial[kGate] = qvhost::PinValue::Samples(qvhost::Source::Constant(1.0f));
    options.initial[kInputL] = qvhost::PinValue::Samples(qvhost::Source::Generator(Signal));
    options.initial[kInputR] = qvhost::PinValue::Samples(qvhost::Source::Generator(Signal));
    options.initial[kRecordStop] = qvhost::PinValue::Choice(1);
    options.initial[kWaveFile] = qvhost::PinValue::Text(TakePath("tapedeck", format));
    options.initial[kFileFormat] = qvhost::PinValue::Choice(format);
    auto deck = qvhost::Instance::Create(plugin, options, error);
    if (deck) deck->RunBlock(kBlock);  // status events delivered, inputs filled
    return deck;
}

void TapeDeckRecord(benchmark::State& state, const Build& build) {
    if (!Runnable(state, build)) return;
    const int format = static_cast<int>(state.range(0));
    std::string error;
    auto plugin = qvhost::Plugin::Load(BuildPluginPath("tapedeck", build), &error);
    if (!plugin) return state.SkipWithError(error.c_str());
    auto deck = StartTake(plugin, format, &error);
    if (!deck) return state.SkipWithError(error.c_str());

    int blocks = 0;
    for (auto _ : state) {
        if (++blocks == kBlocksPerTake) {
            state.PauseTiming();
            blocks = 0;
            deck = StartTake(plugin, format, &error);
            state.ResumeTiming();
        }
        deck->CallProcess(0, kBlock);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    deck->Close();
    std::remove(TakePath("tapedeck", format).c_str());
}

void LibsndfileWrite(benchmark::State& state) {
    const Format f = kFormats[state.range(0)];
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = f.channels;
    info.format = SF_FORMAT_WAV | (f.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    const std::string path = TakePath("libsndfile", static_cast<int>(state.range(0)));
    std::vector<float> interleaved(kBlock * f.channels);
    for (int i = 0; i < kBlock * f.channels; ++i) interleaved[i] = Signal(i / f.channels);

    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return state.SkipWithError(sf_strerror(nullptr));
    int blocks = 0;
    for (auto _ : state) {
        if (++blocks == kBlocksPerTake) {
            // Outside the timing, as the recorder's new takes are.
            state.PauseTiming();
            blocks = 0;
            sf_close(file);
            file = sf_open(path.c_str(), SFM_WRITE, &info);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(sf_writef_float(file, interleaved.data(), kBlock));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    sf_close(file);
    std::remove(path.c_str());
}

void RawWriteAfter(benchmark::State& state, size_t headerBytes) {
    const Format f = kFormats[state.range(0)];
    const int bytes = f.bits / 8;
    const double full = f.bits == 16 ? 32767.0 : 8388607.0;
    std::vector<unsigned char> packed;
    for (int i = 0; i < kBlock * f.channels; ++i) {
        const long value = std::lround(Signal(i / f.channels) * full);
        for (int b = 0; b < bytes; ++b) packed.push_back(static_cast<unsigned char>(value >> (8 * b)));
    }
    const std::vector<unsigned char> header(headerBytes);
    const std::string path = TakePath("raw", static_cast<int>(state.range(0)));
    auto create = [&] {
        const int created = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto headerSize = static_cast<ssize_t>(header.size());
        if (created >= 0 && write(created, header.data(), header.size()) != headerSize) {
            close(created);
            return -1;
        }
        return created;
    };
    int fd = create();
    if (fd < 0) return state.SkipWithError("cannot create the file");
    int blocks = 0;
    for (auto _ : state) {
        if (++blocks == kBlocksPerTake) {
            // Outside the timing, as the recorder's new takes are.
            state.PauseTiming();
            blocks = 0;
            close(fd);
            fd = create();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(write(fd, packed.data(), packed.size()));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    close(fd);
    std::remove(path.c_str());
}

void RawWrite(benchmark::State& state) { RawWriteAfter(state, 0); }

void RawWriteAfterHeader(benchmark::State& state) { RawWriteAfter(state, 140); }

// TapeDeckRecord/<build>/format:<choice>, as scripts/bench-table.py names them.
const bool kRegistered = [] {
    for (const Build& build : Builds()) {
        benchmark::RegisterBenchmark((std::string("TapeDeckRecord/") + build.name).c_str(),
                                     [build](benchmark::State& s) { TapeDeckRecord(s, build); })
            ->DenseRange(0, 3)
            ->ArgName("format");
    }
    return true;
}();

}  // namespace

BENCHMARK(LibsndfileWrite)->DenseRange(0, 3)->ArgName("format");
BENCHMARK(RawWrite)->DenseRange(0, 3)->ArgName("format");
BENCHMARK(RawWriteAfterHeader)->DenseRange(0, 3)->ArgName("format");
