// Internal state of one driven module object.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvhost.h"

namespace qvhost {

// A source feeding a DT_FSAMPLE input from clock `from` on.
struct Segment {
    uint32_t from = 0;
    Source source;
};

// Everything the host keeps for one pin.
struct HostPin {
    PinInfo info;
    float* buffer = nullptr;            // DT_FSAMPLE: persists between blocks;
    std::vector<float> own_buffer;      //   here unless the caller provides it
    bool provided = false;              //   (then others may write it too)
    std::vector<Segment> segments;      // DT_FSAMPLE inputs, ascending `from`
    size_t fill = 0;                    // DT_FSAMPLE inputs: index into Impl::fills
    const std::string* text = nullptr;  // DT_STRING: host-owned current text
    int32_t integer = 0;                // choice index, bool, word bits
    float real = 0.0f;                  // float value
    std::vector<float> output;          // outputs: value per clock from start + taken
    size_t taken = 0;                   // outputs: samples handed over by TakeOutput
    float handed_last = 0.0f;           // outputs: last sample handed over
    const float* block_view = nullptr;  // unrecorded DT_FSAMPLE outputs: this block's samples
    std::vector<float> held;            //   composed here when the module slept in it
    float view_last = 0.0f;             //   last sample of the previous block
    bool IsOutput() const { return info.direction == DR_OUT; }
    bool IsSamples() const { return info.datatype == DT_FSAMPLE; }
};

// What the last fill of one DT_FSAMPLE input found, kept together for all
// inputs so a block that lies in the same segment as the one before reads
// one small record per input. Clocks count from start_clock.
struct InputFill {
    size_t pin = 0;
    size_t segment = 0;           // the segment in force
    uint32_t from = 1;            // where it starts; from > until: look it up again
    uint64_t until = 0;           // where the next one starts (past the clock range: none)
    bool constant_held = false;   // the whole buffer holds `held` (own buffers only)
    float held = 0.0f;
};

// A queued event: a host change or an event the module queued itself.
struct Pending {
    uint32_t stamp = 0;
    uint64_t sequence = 0;
    bool from_module = false;
    QvEvent event{};     // module events
    PinChange change;    // host changes
};

struct Instance::Impl {
    std::shared_ptr<Plugin> plugin;
    InstanceOptions options;
    QVModuleRecord1* record1 = nullptr;
    QVModuleRecord2* record2 = nullptr;
    bool opened = false;
    bool closed = false;
    bool asleep = false;
    uint32_t clock = 0;           // next sample to process (HC_SAMPLE_CLOCK)
    uint32_t block_start = 0;     // clock of element 0 of the buffers
    Phase phase = Phase::kSetup;
    QVProcessFunction last_process = nullptr;
    int32_t pin_count_answer = 0; // HC_PIN_COUNT

    std::vector<HostPin> pins;
    std::vector<PinInfo> infos;   // pins[i].info, for pins()
    // Indexes into pins, so each block walks only the pins it works on.
    std::vector<size_t> outputs, sample_outputs, value_outputs;
    std::vector<InputFill> fills;  // one per DT_FSAMPLE input
    std::vector<std::unique_ptr<std::string>> texts; // never freed early: modules keep the pointers
    std::vector<Pending> pending;
    uint64_t sequence = 0;

    std::vector<uint32_t> slept;  // with options.record_calls_and_sleeps
    uint64_t slept_count = 0;
    // Unrecorded sample outputs: the stretches of this block slept through,
    // and how far the block was run.
    std::vector<std::pair<uint32_t, uint32_t>> held_stretches;
    uint32_t run_to = 0;
    std::vector<ProcessCall> calls;  // with options.record_calls_and_sleeps
    uint64_t call_count = 0;
    CallbackLog log;

    const void* record() const {
        return record2 != nullptr ? static_cast<const void*>(record2) : static_cast<const void*>(record1);
    }
    bool live() const { return record() != nullptr && !closed; }

    // setup (instance.cpp)
    bool Construct(std::string* error);
    void ReadPins();
    void QueueInitialStatuses();
    intptr_t CallDispatcher(Phase phase, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    intptr_t Close();

    // values (pin_state.cpp)
    void Assign(int32_t pin, const PinValue& value, int32_t status, uint32_t from);
    void WriteMember(int32_t pin);
    int32_t EncodedValue(int32_t pin) const;
    float MemberAsFloat(int32_t pin) const;

    // callbacks (callback.cpp)
    intptr_t Answer(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    void Note(qvhost::Note note, const QvEvent* event = nullptr, bool from_module = false);

    // processing (scheduler.cpp)
    void Schedule(const PinChange& change);
    void RunBlock(uint32_t frames);
    void RunBlock1(uint32_t frames);
    void RunBlock2(uint32_t frames);
    void FillInputs(uint32_t frames);
    void LocateSegment(InputFill& fill, uint32_t at) const;
    void RecordOutputs(uint32_t from, uint32_t to, bool processed);
    void ViewSampleOutputs(uint32_t frames);
    bool TakeDue(int64_t horizon, Pending* out);
    QvEvent EventFor(const Pending& p);
    void WakeIfAsleep();
    void DeliverDue();
    void CallProcess(int32_t offset, int32_t frames);
    void CountCall(int32_t offset, int32_t frames);
    void Slept(uint32_t from, uint32_t count);
    void DeliverEvent(const QvEvent& event, bool from_module = false);
};

// Sets the thread's current instance around a call into the plug-in, so the
// static host callback finds its instance.
class CurrentScope {
public:
    explicit CurrentScope(Instance::Impl* impl);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;
private:
    Instance::Impl* previous_;
};

// Instances by record, for callbacks that arrive outside a CurrentScope.
void RegisterRecord(const void* record, Instance::Impl* impl);
void UnregisterRecord(const void* record);

}  // namespace qvhost
