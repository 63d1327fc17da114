// What the offline host adds to the modules' own time: a 60 s stereo render
// through two delay lines into two Hall-8 reverbs, driven block by block by
// the qvhost engine (wires, status propagation, output hand-over). The
// modules' time is taken inside their process and event calls; the rest of
// the run is the host's. Reported per run: module_ms, host_ms, host_pct
// (host time over module time) and host_ns_per_block. Arg 0 runs the engine
// alone; arg 1 also meters every output and writes the stereo result as a
// float WAV, as `qvhost run` does; arg 2 is arg 0 with the delay lines fed
// a still streaming value instead of the two files, which takes the file
// input copies out: their cost is what /0 adds to /2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_files.h"
#include "bench_support.h"
#include "engine.h"
#include "levels.h"
#include "qvhost.h"
#include "sources.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int32_t kBlock = 1024;
constexpr uint32_t kLength = 60 * 48000;

// Delay line pins, Hall-8 pins.
enum { kAudioIn = 0, kDelayTime = 1, kFeedback = 2, kActive = 4, kDlyOut = 5 };
enum { kHallInput = 0, kHallMode = 3, kHallOutput = 4 };

// Two channels of a decaying noise phrase, as a file read for a source holds them.
std::shared_ptr<const std::vector<float>> Channel(uint32_t seed) {
    auto samples = std::make_shared<std::vector<float>>(kLength);
    uint32_t h = seed;
    for (uint32_t i = 0; i < kLength; ++i) {
        h = h * 1664525u + 1013904223u;
        const float envelope = 1.0f - static_cast<float>(i % 24000) / 24000.0f;
        (*samples)[i] = envelope * (static_cast<float>(static_cast<int32_t>(h)) / 2147483648.0f) * 0.4f;
    }
    return samples;
}

class NullListener : public qvcli::EngineListener {
public:
    void Samples(size_t, int32_t, uint32_t, const float*, size_t) override {}
    void Logged(size_t, const qvhost::LogEntry&) override {}
    void BlockDone(uint32_t, uint32_t) override {}
};

// Meters every output and writes the two reverbs as one stereo file.
class WritingListener : public qvcli::EngineListener {
public:
    explicit WritingListener(const std::string& path) : writer_(path, 2, static_cast<int>(kRate), "float") {}
    void Samples(size_t node, int32_t, uint32_t, const float* samples, size_t count) override {
        levels_[node].Add(samples, count);
        if (node == 2) left_ = samples;
        if (node == 3) right_ = samples;
    }
    void Logged(size_t, const qvhost::LogEntry&) override {}
    void BlockDone(uint32_t, uint32_t frames) override {
        interleaved_.resize(2 * static_cast<size_t>(frames));
        for (uint32_t i = 0; i < frames; ++i) {
            interleaved_[2 * i] = left_[i];
            interleaved_[2 * i + 1] = right_[i];
        }
        writer_.Write(interleaved_.data(), frames);
    }

private:
    qvcli::AudioWriter writer_;  // never committed: the file goes away with it
    qvcli::Level levels_[4];
    const float* left_ = nullptr;
    const float* right_ = nullptr;
    std::vector<float> interleaved_;
};

void BM_QvhostRender60sStereoDelayReverb(benchmark::State& state) {
    std::string why;
    auto delay = qvhost::Plugin::Load(BenchPluginPath("delayline"), &why);
    auto hall = qvhost::Plugin::Load(BenchPluginPath("hall8"), &why);
    if (!delay || !hall) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto left = Channel(1), right = Channel(2);
    double module_seconds = 0.0, host_seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<qvcli::NodeSetup> nodes(4);
        for (int c = 0; c < 2; ++c) {
            qvcli::NodeSetup& d = nodes[c];
            d.name = c == 0 ? "delay L" : "delay R";
            d.plugin = delay;
            d.initial[kAudioIn] = qvhost::PinValue::Samples(
                state.range(0) == 2 ? qvhost::Source::Constant(0.1f, PS_STREAMING)
                                    : qvcli::FileSamples(c == 0 ? left : right));
            d.initial[kDelayTime] = qvhost::PinValue::Float(c == 0 ? 0.03f : 0.035f);  // 0.3 s, 0.35 s
            d.initial[kFeedback] = qvhost::PinValue::Float(0.4f);
            d.initial[kActive] = qvhost::PinValue::Choice(1);
            qvcli::NodeSetup& h = nodes[2 + c];
            h.name = c == 0 ? "hall L" : "hall R";
            h.plugin = hall;
            h.initial[kHallMode] = qvhost::PinValue::Choice(c == 0 ? 1 : 2);
        }
        const std::vector<qvcli::WireSetup> wires = {{0, kDlyOut, 2, kHallInput}, {1, kDlyOut, 3, kHallInput}};
        qvcli::Engine engine(std::move(nodes), wires, kRate, kBlock);
        std::unique_ptr<qvcli::EngineListener> listener;
        if (state.range(0) == 1) {
            listener = std::make_unique<WritingListener>("/tmp/qvhost_bench_render.wav");
        } else {
            listener = std::make_unique<NullListener>();
        }
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        engine.Run(kLength, *listener, nullptr);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        double modules = 0.0;
        for (size_t k = 0; k < engine.size(); ++k) modules += engine.stats(k).module_seconds;
        module_seconds += modules;
        host_seconds += wall - modules;
        state.PauseTiming();
        listener.reset();
        engine.Close();
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    const double blocks = static_cast<double>((kLength + kBlock - 1) / kBlock);
    state.counters["module_ms"] = 1e3 * module_seconds / runs;
    state.counters["host_ms"] = 1e3 * host_seconds / runs;
    state.counters["host_pct"] = 100.0 * host_seconds / module_seconds;
    state.counters["host_ns_per_block"] = 1e9 * host_seconds / runs / blocks;
}
BENCHMARK(BM_QvhostRender60sStereoDelayReverb)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
