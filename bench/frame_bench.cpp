// Frame overhead: a process call with no events, and each event in a
// first-generation block. The plug-ins run on a null host callback, so only
// the frame and the module are timed, beside a plain call through a function
// pointer that does the same useful work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "qvhost.h"

namespace {

constexpr int32_t kBlock = 1024;

// mstovolt (first generation, revision 1) opened on a null callback, with
// its two sample members pointed at buffers of our own.
class RawMsToVolt {
public:
    explicit RawMsToVolt(benchmark::State& state) {
        std::string error;
        plugin_ = qvhost::Plugin::Load(BenchPluginPath("mstovolt"), &error);
        if (!plugin_) {
            state.SkipWithError(error.c_str());
            return;
        }
        record_ = plugin_->main_entry()(nullptr);
        Dispatch(OP_BLOCK_SIZE, 0, kBlock);
        for (int32_t pin = 0; pin < 2; ++pin) {
            QVPinProperties properties{};
            Dispatch(OP_GET_PIN_PROPERTIES, pin, 0, &properties);
            float* buffer = pin == 0 ? input_.data() : output_.data();
            std::memcpy(properties.variable_address, &buffer, sizeof buffer);
        }
        Dispatch(OP_OPEN);
    }
    ~RawMsToVolt() {
        if (record_) Dispatch(OP_CLOSE);
    }

    bool ok() const { return record_ != nullptr; }
    void Process(int32_t frames) { record_->process(record_, 0, frames); }
    void Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr) {
        record_->dispatcher(record_, opcode, index, value, ptr, 0.0f);
    }
    // Clock of the next sample the frame will process (it starts at 0).
    uint32_t clock = 0;

private:
    std::shared_ptr<qvhost::Plugin> plugin_;
    QVModuleRecord1* record_ = nullptr;
    std::vector<float> input_ = std::vector<float>(kBlock, 100.0f);
    std::vector<float> output_ = std::vector<float>(kBlock, 0.0f);
};

void FrameProcessCallNoEvents(benchmark::State& state) {
    RawMsToVolt module(state);
    if (!module.ok()) return;
    const int32_t frames = static_cast<int32_t>(state.range(0));
    for (auto _ : state) module.Process(frames);
    state.SetItemsProcessed(state.iterations());
}

// The useful part of such a call: the same fill, through a function pointer.
void Fill(float* out, int32_t frames, float value) {
    for (int32_t i = 0; i < frames; ++i) out[i] = value;
}

void FrameReferenceCall(benchmark::State& state) {
    std::vector<float> out(kBlock);
    void (*volatile call)(float*, int32_t, float) = &Fill;
    const int32_t frames = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        call(out.data(), frames, 0.6666666f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// A block cut by `events` status events spread over it: queued with
// OP_ADD_EVENT, applied at their stamps, each a run boundary.
void FrameFirstGenerationEvents(benchmark::State& state) {
    RawMsToVolt module(state);
    if (!module.ok()) return;
    const int32_t events = static_cast<int32_t>(state.range(0));
    QvEvent event{};
    event.event_type = EV_PIN_STATUS;
    event.int_value = PS_STREAMING;
    for (auto _ : state) {
        for (int32_t k = 0; k < events; ++k) {
            event.time_stamp = module.clock + static_cast<uint32_t>((k * kBlock) / events);
            module.Dispatch(OP_ADD_EVENT, 0, 0, &event);
        }
        module.Process(kBlock);
        module.clock += kBlock;
    }
    state.counters["events"] = events;
    state.SetItemsProcessed(state.iterations() * (events > 0 ? events : 1));
}

}  // namespace

BENCHMARK(FrameProcessCallNoEvents)->Arg(1)->Arg(64);
BENCHMARK(FrameReferenceCall)->Arg(1)->Arg(64);
BENCHMARK(FrameFirstGenerationEvents)->Arg(0)->Arg(1)->Arg(16)->Arg(64);
