// Creating, opening and closing one module object; the Instance facade.
#include <algorithm>
#include <cstdint>

#include "describe.h"
#include "instance_impl.h"

namespace qvhost {

namespace {
// Larger blocks are a mistake in the caller, not something to allocate.
constexpr int32_t kMaxBlockSize = 1 << 22;

// A pin buffer the host owns starts on a 64-byte line, so a module's widest
// vector loads and stores never split two lines (the C library's allocations
// start on 16 bytes at best).
constexpr size_t kLineFloats = 64 / sizeof(float);

// Returns the first 64-byte boundary at or after the start of storage. With storage at 0x1010 the
// boundary is 0x1040, 48 bytes or 12 floats further on. The skip can reach 15 floats, so the
// vector must hold kLineFloats - 1 more than the caller uses, and it must not reallocate while the
// pointer is in use.
float* LineAligned(std::vector<float>& storage) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(storage.data());
    const uintptr_t aligned = (address + 63) & ~uintptr_t{63};
    return storage.data() + (aligned - address) / sizeof(float);
}
}  // namespace

// Checks the arguments, then leaves the work to Construct. The error text is cleared first, so it
// stays empty on success, and a null error pointer is allowed. When Construct fails, no Instance
// is ever made, so its destructor sends no OP_CLOSE.
std::unique_ptr<Instance> Instance::Create(std::shared_ptr<Plugin> plugin, const InstanceOptions& options,
                                           std::string* error) {
    std::string ignored;
    std::string& why = error != nullptr ? *error : ignored;
    why.clear();
    if (plugin == nullptr) {
        why = "no plug-in";
        return nullptr;
    }
    if (options.block_size <= 0 || options.block_size > kMaxBlockSize) {
        why = "block size " + std::to_string(options.block_size) + " is out of range";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->plugin = std::move(plugin);
    impl->options = options;
    if (!impl->Construct(&why)) return nullptr;
    return std::unique_ptr<Instance>(new Instance(std::move(impl)));
}

// Brings the module up in a fixed order: create the record, register it, send sample rate and
// block size, read the pins, assign their values, write members, then open. Each step relies on
// the one before; values, for instance, can only be assigned once ReadPins has filled pins.
bool Instance::Impl::Construct(std::string* error) {
    clock = options.start_clock;
    block_start = options.start_clock;
    {
        CurrentScope scope(this);
        // The first-generation entry receives only the callback, while the second-generation one
        // is also handed this instance as host data.
        if (plugin->generation() == Generation::kFirst) {
            record1 = plugin->main_entry()(Instance::HostCallback);
        } else {
            record2 = static_cast<QVModuleRecord2*>(
                plugin->make_module_entry()(0, QV_KIND_PROCESSING, Instance::HostCallback, this));
        }
    }
    if (record() == nullptr) {
        *error = "'" + plugin->path() + "' created no module object";
        return false;
    }
    // Every later step goes through the dispatcher, so a record without one is dropped here,
    // before it is registered.
    const bool has_dispatcher = record1 != nullptr ? record1->dispatcher != nullptr : record2->dispatcher != nullptr;
    if (!has_dispatcher) {
        *error = "'" + plugin->path() + "': the module record has no dispatcher";
        record1 = nullptr;
        record2 = nullptr;
        return false;
    }
    // Registered before the first dispatcher call; CallDispatcher removes the entry again after
    // OP_CLOSE.
    RegisterRecord(record(), this);
    CallDispatcher(Phase::kSetup, OP_SAMPLE_RATE, 0, 0, nullptr, options.sample_rate);
    CallDispatcher(Phase::kSetup, OP_BLOCK_SIZE, 0, options.block_size, nullptr, 0.0f);
    ReadPins();
    // Every pin is assigned, outputs and repeated pins included; those missing from
    // options.initial get the default. Keys in options.initial that match no pin are ignored.
    for (size_t i = 0; i < pins.size(); ++i) {
        auto it = options.initial.find(static_cast<int32_t>(i));
        const PinValue value = it != options.initial.end() ? it->second : PinValue::Default();
        Assign(static_cast<int32_t>(i), value, PS_STATIC, options.start_clock);
    }
    // Buffer addresses and (second generation) values go into the members
    // before Open, so Open already sees them.
    for (size_t i = 0; i < pins.size(); ++i) {
        // For a first-generation module only sample buffers are written here; its other pins are
        // passed over.
        if (pins[i].IsSamples() || plugin->generation() == Generation::kSecond) {
            WriteMember(static_cast<int32_t>(i));
        }
    }
    // When this is skipped, the caller opens later through Instance::Open or Dispatch, and both
    // set the same flag.
    if (options.open) {
        CallDispatcher(Phase::kOpen, OP_OPEN, 0, 0, nullptr, 0.0f);
        opened = true;
    }
    if (options.initial_status_events) QueueInitialStatuses();
    return true;
}

// Builds the pin table and the index lists derived from it. The count told to the module may
// differ from the pins kept: with 6 described pins and host_pin_count 8, pins 6 and 7 repeat pin
// 5; with host_pin_count 4, all 6 stay but the answer is 4. A negative host_pin_count means as
// many as the module describes.
void Instance::Impl::ReadPins() {
    std::vector<PinInfo> described = detail::ReadPinTable([this](int32_t i, QVPinProperties* p) {
        return CallDispatcher(Phase::kSetup, OP_GET_PIN_PROPERTIES, i, 0, p, 0.0f);
    });
    int32_t count = options.host_pin_count < 0 ? static_cast<int32_t>(described.size()) : options.host_pin_count;
    count = std::min(count, kMaxPins);
    pin_count_answer = count;
    for (PinInfo& info : described) {
        HostPin pin;
        pin.info = std::move(info);
        pins.push_back(std::move(pin));
    }
    // Extra host pins repeat the last description, without a member.
    for (int32_t i = static_cast<int32_t>(pins.size()); i < count && !pins.empty(); ++i) {
        HostPin pin;
        pin.info = pins.back().info;
        pin.info.index = i;
        pin.info.variable_address = nullptr;
        pin.info.repeated = true;
        pins.push_back(std::move(pin));
    }
    for (HostPin& pin : pins) {
        if (pin.IsSamples()) {
            // A caller's buffer is used as it stands, without alignment. A null entry counts as
            // not given, and the host then allocates its own.
            auto given = options.buffers.find(pin.info.index);
            pin.provided = given != options.buffers.end() && given->second != nullptr;
            if (pin.provided) {
                pin.buffer = given->second;
            } else {
                // The spare floats leave room for LineAligned to move the start: a block of 512
                // allocates 527.
                pin.own_buffer.assign(static_cast<size_t>(options.block_size) + kLineFloats - 1,
                                      0.0f);
                pin.buffer = LineAligned(pin.own_buffer);
            }
        }
        // Composing a block a module slept in allocates nothing while running.
        if (pin.IsSamples() && pin.IsOutput() && !options.record_sample_outputs) {
            pin.held.reserve(static_cast<size_t>(options.block_size));
        }
        infos.push_back(pin.info);
    }
    // These lists hold positions in pins, so they are built only once the table is complete. A
    // sample input and its fill point at each other: if pins 0 and 2 are the sample inputs,
    // pins[2].fill is 1 and fills[1].pin is 2.
    for (size_t i = 0; i < pins.size(); ++i) {
        const HostPin& pin = pins[i];
        if (pin.IsOutput()) outputs.push_back(i);
        if (pin.IsOutput() && !pin.IsSamples()) value_outputs.push_back(i);
        if (pin.IsSamples() && pin.IsOutput()) sample_outputs.push_back(i);
        if (pin.IsSamples() && !pin.IsOutput()) {
            pins[i].fill = fills.size();
            InputFill fill;
            fill.pin = i;
            fills.push_back(fill);
        }
    }
}

// Schedules one status per input pin at the start clock. It covers only pins that both exist and
// lie below the count told to the module. It must follow the assignments in Construct, because a
// sample pin's status comes from its first segment.
void Instance::Impl::QueueInitialStatuses() {
    const int32_t kept = std::min(pin_count_answer, static_cast<int32_t>(pins.size()));
    for (int32_t i = 0; i < kept; ++i) {
        const HostPin& pin = pins[i];
        if (pin.IsOutput()) continue;
        int32_t status = PS_STATIC;
        if (pin.IsSamples() && !pin.segments.empty()) status = pin.segments.front().source.status;
        Schedule(PinChange::Status(options.start_clock, i, status));
    }
}

// The single path to the module's dispatcher for both generations. It answers 0 without calling
// when the instance is not live. The previous phase is restored afterwards, so a call nested
// inside another leaves the outer phase intact.
intptr_t Instance::Impl::CallDispatcher(Phase call_phase, int32_t opcode, int32_t index, int32_t value,
                                        void* ptr, float opt) {
    if (!live()) return 0;
    CurrentScope scope(this);
    const Phase saved = phase;
    phase = call_phase;
    intptr_t result = record1 != nullptr ? record1->dispatcher(record1, opcode, index, value, ptr, opt)
                                         : record2->dispatcher(record2, opcode, index, value, ptr, opt);
    phase = saved;
    // The instance counts as closed only after the module has returned, so the record is still
    // registered while OP_CLOSE runs.
    if (opcode == OP_CLOSE) {
        closed = true;
        UnregisterRecord(record());
    }
    return result;
}

intptr_t Instance::Impl::Close() {
    if (!live()) return 0;
    return CallDispatcher(Phase::kClose, OP_CLOSE, 0, 0, nullptr, 0.0f);
}

// --- facade ---------------------------------------------------------------

Instance::Instance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The module is closed while impl_, with the pin buffers and the plug-in reference, still exists;
// the members are released after this body.
Instance::~Instance() { impl_->Close(); }

void Instance::Open() {
    if (impl_->opened) return;
    impl_->CallDispatcher(Phase::kOpen, OP_OPEN, 0, 0, nullptr, 0.0f);
    impl_->opened = true;
}

intptr_t Instance::Close() { return impl_->Close(); }
bool Instance::opened() const { return impl_->opened; }
bool Instance::closed() const { return impl_->closed; }

void Instance::Schedule(const PinChange& change) { impl_->Schedule(change); }

// Zero or a negative count runs a full block, and larger counts are cut to one. With a block size
// of 512, 0 and 700 both run 512 frames, and 100 runs 100.
void Instance::RunBlock(int32_t frames) {
    const int32_t block = impl_->options.block_size;
    const int32_t n = frames <= 0 ? block : std::min(frames, block);
    impl_->RunBlock(static_cast<uint32_t>(n));
}

// Splits the run into blocks: 1200 samples at block size 512 run as 512, 512 and 176. It ends
// early if the instance stops being live between blocks.
void Instance::RunFor(uint32_t samples) {
    const uint32_t block = static_cast<uint32_t>(impl_->options.block_size);
    while (samples > 0 && impl_->live()) {
        const uint32_t n = std::min(samples, block);
        impl_->RunBlock(n);
        samples -= n;
    }
}

// An unknown pin yields a shared empty vector, so the returned reference is valid either way.
const std::vector<float>& Instance::Output(int32_t pin) const {
    static const std::vector<float> kNone;
    if (pin < 0 || static_cast<size_t>(pin) >= impl_->pins.size()) return kNone;
    return impl_->pins[pin].output;
}

const std::vector<uint32_t>& Instance::slept_clocks() const { return impl_->slept; }

// Hands the recorded samples over by swapping, so nothing is copied and the caller's old storage
// becomes the pin's next recording space. The last sample and the running total are kept, since
// the pin no longer holds them. Output starts empty again afterwards.
void Instance::TakeOutput(int32_t pin, std::vector<float>* samples) {
    samples->clear();
    if (pin < 0 || static_cast<size_t>(pin) >= impl_->pins.size()) return;
    HostPin& p = impl_->pins[pin];
    samples->swap(p.output);
    if (!samples->empty()) p.handed_last = samples->back();
    p.taken += samples->size();
}

const float* Instance::BlockSamples(int32_t pin) const {
    if (pin < 0 || static_cast<size_t>(pin) >= impl_->pins.size()) return nullptr;
    return impl_->pins[pin].block_view;
}

void Instance::TakeSleptClocks(std::vector<uint32_t>* clocks) {
    clocks->clear();
    clocks->swap(impl_->slept);
}

std::vector<uint32_t> Instance::TakeSleptClocks() {
    std::vector<uint32_t> out;
    TakeSleptClocks(&out);
    return out;
}

// The search needs the clocks in ascending order, and it no longer finds those handed out by
// TakeSleptClocks.
bool Instance::SleptAt(uint32_t clock) const {
    return std::binary_search(impl_->slept.begin(), impl_->slept.end(), clock);
}

bool Instance::asleep() const { return impl_->asleep; }
uint64_t Instance::slept_count() const { return impl_->slept_count; }
const std::vector<ProcessCall>& Instance::process_calls() const { return impl_->calls; }
uint64_t Instance::process_call_count() const { return impl_->call_count; }
const CallbackLog& Instance::log() const { return impl_->log; }
void Instance::ClearLog() { impl_->log.clear(); }

std::vector<LogEntry> Instance::OutputStatuses(int32_t pin) const {
    std::vector<LogEntry> out;
    for (const LogEntry& e : Callbacks(impl_->log, HC_OUTPUT_STATUS)) {
        if (e.index == pin) out.push_back(e);
    }
    return out;
}

uint32_t Instance::clock() const { return impl_->clock; }
// Moves only the clock; block_start and changes already scheduled are left as they are.
void Instance::SetClock(uint32_t clock) { impl_->clock = clock; }
float Instance::sample_rate() const { return impl_->options.sample_rate; }
int32_t Instance::block_size() const { return impl_->options.block_size; }
// This is the count told to the module, which can differ from pins().size().
int32_t Instance::host_pin_count() const { return impl_->pin_count_answer; }
const std::vector<PinInfo>& Instance::pins() const { return impl_->infos; }
Generation Instance::generation() const { return impl_->plugin->generation(); }
const Plugin& Instance::plugin() const { return *impl_->plugin; }

float* Instance::Buffer(int32_t pin) {
    if (pin < 0 || static_cast<size_t>(pin) >= impl_->pins.size()) return nullptr;
    HostPin& p = impl_->pins[pin];
    return p.IsSamples() ? p.buffer : nullptr;
}

std::string Instance::Text(int32_t pin) const {
    if (pin < 0 || static_cast<size_t>(pin) >= impl_->pins.size()) return std::string();
    const std::string* text = impl_->pins[pin].text;
    return text != nullptr ? *text : std::string();
}

// Null for repeated pins, which have no member, and once the instance is not live, because the
// address belongs to the module.
void* Instance::Member(int32_t pin) const {
    if (pin < 0 || static_cast<size_t>(pin) >= impl_->pins.size() || !impl_->live()) return nullptr;
    return impl_->pins[pin].info.variable_address;
}

// Takes effect at the current clock. A source brings its own status; other values count as static.
// Only a second-generation member is written here.
void Instance::SetValue(int32_t pin, const PinValue& value) {
    const int32_t status = value.kind == PinValue::Kind::kSource ? value.source.status : PS_STATIC;
    impl_->Assign(pin, value, status, impl_->clock);
    if (impl_->plugin->generation() == Generation::kSecond) impl_->WriteMember(pin);
}

// OP_CLOSE goes through Close, so its other arguments are ignored and a repeat answers 0. A raw
// OP_OPEN sets the opened flag, so a later Open does not send it again.
intptr_t Instance::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (opcode == OP_CLOSE) return impl_->Close();
    const intptr_t result = impl_->CallDispatcher(Phase::kRaw, opcode, index, value, ptr, opt);
    if (opcode == OP_OPEN) impl_->opened = true;
    return result;
}

void Instance::CallProcess(int32_t offset, int32_t frames) { impl_->CallProcess(offset, frames); }
void Instance::DeliverEvent(const QvEvent& event) { impl_->DeliverEvent(event); }

// The module answers with the address of its own structure, or 0 for none. The contents are copied
// at once; a null out only asks whether there is an answer.
bool Instance::ProcessFunctionInfo(QVProcessFunctionInfo* out) {
    const intptr_t answer = impl_->CallDispatcher(Phase::kRaw, OP_PROCESS_FUNCTION_INFO, 0, 0, nullptr, 0.0f);
    if (answer == 0) return false;
    if (out != nullptr) *out = *reinterpret_cast<const QVProcessFunctionInfo*>(answer);
    return true;
}

// Fields the record's generation lacks, such as host_data for the first, keep their defaults, as
// does everything when the instance is not live.
RecordFields Instance::Record() const {
    RecordFields f;
    if (!impl_->live()) return f;
    if (const QVModuleRecord1* r = impl_->record1) {
        f.address = r;
        f.magic = r->magic;
        f.version = r->version;
        f.object = r->object;
        f.dispatcher = reinterpret_cast<void*>(r->dispatcher);
        f.process = reinterpret_cast<void*>(r->process);
    } else if (const QVModuleRecord2* r = impl_->record2) {
        f.address = r;
        f.magic = r->magic;
        f.version = r->version;
        f.object = r->object;
        f.host_data = r->host_data;
        f.dispatcher = reinterpret_cast<void*>(r->dispatcher);
        f.process = reinterpret_cast<void*>(r->process_function);
        f.event_function = reinterpret_cast<void*>(r->event_function);
    }
    return f;
}

QVModuleRecord1* Instance::record1() const { return impl_->live() ? impl_->record1 : nullptr; }
QVModuleRecord2* Instance::record2() const { return impl_->live() ? impl_->record2 : nullptr; }

}  // namespace qvhost
