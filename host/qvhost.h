// qvhost — a stand-in host that loads .qvm/.so plug-ins and drives them
// through the binary interface of qv_abi.h exactly as the real host would.
//
// Layers, from low to high:
//   Plugin       a loaded plug-in file: entries, identity and pin table.
//   Instance     one module object: creation, Open, pin buffers and values,
//                the host callback, block-by-block processing with events,
//                sleep/resume, a callback log, and raw protocol access.
//   Run(Script)  a whole scripted run: sources, changes, results per clock.
//   GuiInstance  a second-generation GUI-side object (makeModule kind 2).
//
// Threads: one Instance (or GuiInstance) is driven from one thread at a
// time; different instances may run on different threads at once.
#ifndef QVHOST_H
#define QVHOST_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qv_abi.h"

namespace qvhost {

// ---------------------------------------------------------------------------
// Plug-in file
// ---------------------------------------------------------------------------

enum class Generation { kFirst = 1, kSecond = 2 };

// One pin description, strings copied. `has_default`/`has_extra` tell a null
// text from an empty one.
struct PinInfo {
    int32_t index = 0;               // host pin index
    void* variable_address = nullptr; // as described (per object; see Instance)
    int32_t direction = 0;           // DR_*
    int32_t datatype = 0;            // DT_*
    std::string name;
    std::string default_value;
    std::string datatype_extra;
    bool has_default = false;
    bool has_extra = false;
    int32_t flags = 0;               // IO_*
    bool repeated = false;           // an automatic repeat of the last pin
};

struct ModuleIdentity {
    std::string id, name, about;
    int32_t info_flags = 0;
    int32_t sdk_version = 0;         // second generation
};

struct ModuleDescription {
    Generation generation = Generation::kSecond;
    ModuleIdentity identity;
    bool identity_ok = false;        // getModuleProperties(0)/OP_GET_MODULE_INFO answered 1
    int32_t frame_version = 0;       // first generation: OP_FRAME_VERSION answer
    std::vector<PinInfo> pins;       // OP_GET_PIN_PROPERTIES 0,1,2,… (at most kMaxPins)
};

// Walks of the pin table stop here so a broken plug-in cannot hang the host.
constexpr int32_t kMaxPins = 4096;

class Plugin {
public:
    // Loads the file (name as given) and reads identity and pin table through
    // a temporary object. Returns null and sets *error on any failure: missing
    // file, not a loadable library, no plug-in entries, no object created.
    static std::shared_ptr<Plugin> Load(const std::string& path, std::string* error);
    ~Plugin(); // unloads the library; every Instance keeps its Plugin alive

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const std::string& path() const { return path_; }
    Generation generation() const { return description_.generation; }
    const ModuleDescription& description() const { return description_; }

    // Raw entries (null where the generation has none).
    QVMainEntry main_entry() const { return main_; }
    QVGetModulePropertiesEntry get_module_properties_entry() const { return get_properties_; }
    QVMakeModuleEntry make_module_entry() const { return make_module_; }

    // Raw calls for protocol tests. Objects made this way belong to the
    // caller; their host callbacks answer 0 and are not logged.
    int32_t GetModuleProperties(int32_t index, QVModuleInfo* info) const;
    void* MakeModule(int32_t index, int32_t kind) const;
    QVModuleRecord1* Main() const;

private:
    Plugin() = default;
    bool Describe(std::string* error);

    std::string path_;
    void* handle_ = nullptr;
    QVMainEntry main_ = nullptr;
    QVGetModulePropertiesEntry get_properties_ = nullptr;
    QVMakeModuleEntry make_module_ = nullptr;
    ModuleDescription description_;
};

// ---------------------------------------------------------------------------
// Pin values and sources
// ---------------------------------------------------------------------------

// What feeds a DT_FSAMPLE input, with the status the host reports for it.
struct Source {
    enum class Kind { kConstant, kGenerator, kBuffer, kBlocks };
    Kind kind = Kind::kConstant;
    float constant = 0.0f;
    std::function<float(uint32_t clock)> generator; // absolute sample clock
    std::vector<float> samples; // from the clock the source takes effect;
                                // past the end the last sample holds (0 if empty)
    // The fast form of a generator: fills `count` samples from clock `first`
    // on (`count` > 0), called once per stretch of a block.
    std::function<void(uint32_t first, uint32_t count, float* out)> blocks;
    int32_t status = PS_STATIC;

    static Source Constant(float value, int32_t status = PS_STATIC);
    static Source Generator(std::function<float(uint32_t clock)> f, int32_t status = PS_STREAMING);
    static Source Buffer(std::vector<float> samples, int32_t status = PS_STREAMING);
    static Source Blocks(std::function<void(uint32_t first, uint32_t count, float* out)> fill,
                         int32_t status = PS_STREAMING);

    float At(uint32_t clock, uint32_t since) const; // sample at `clock`; `since` = first clock
};

// A value for a non-output pin. kDefault = the pin's described default text.
struct PinValue {
    enum class Kind { kDefault, kChoice, kBool, kFloat, kWord, kText, kSource };
    Kind kind = Kind::kDefault;
    int32_t integer = 0;     // choice index, bool (0/1), word bits
    float real = 0.0f;       // float value
    std::string text;        // text pins (file names)
    Source source;           // DT_FSAMPLE inputs

    static PinValue Default() { return PinValue(); }
    static PinValue Choice(int32_t index);
    static PinValue Bool(bool on);
    static PinValue Float(float value);   // on a DT_FSAMPLE pin: a constant source
    static PinValue Word(uint32_t bits);
    static PinValue Text(std::string text);
    static PinValue Samples(Source source);
};

// Marks "use the natural status": the source's own for kSource, otherwise
// PS_ONE_CHANGE for a change and PS_STATIC for an initial value.
constexpr int32_t kAutoStatus = -1;

// A scheduled change: at `clock` the host sets the value (unless status_only)
// and then delivers EV_PIN_STATUS for `pin` with `status`.
struct PinChange {
    uint32_t clock = 0;
    int32_t pin = 0;
    bool status_only = false;
    PinValue value;
    int32_t status = kAutoStatus;

    static PinChange Value(uint32_t clock, int32_t pin, PinValue value, int32_t status = kAutoStatus);
    static PinChange Status(uint32_t clock, int32_t pin, int32_t status);
};

// ---------------------------------------------------------------------------
// Callback log
// ---------------------------------------------------------------------------

// What the host was doing when something was logged.
enum class Phase { kSetup, kOpen, kEvent, kProcess, kResume, kClose, kRaw, kGui };

enum class Note {
    kCallback,        // a host callback from the module (opcode/index/value/ptr/opt/result)
    kSlept,           // HC_SLEEP took effect: no process calls from `clock`
    kResumed,         // OP_RESUME sent at `clock`
    kProcessChanged,  // record's process function differs from the last one called
    kEventDelivered,  // `event` delivered (second generation) or sent with
                      // OP_ADD_EVENT (first); logged just before the call
    kEventRestamped,  // a module event stamped before the clock; `event` holds the
                      // original, it is delivered at `clock`
    kEventDropped,    // HC_ADD_EVENT refused: kMaxPendingEvents already queued
    kEventsDeferred,  // kMaxEventsPerClock delivered at `clock`; the rest wait
                      // for the next cut (a module that re-queues at its own clock)
};

// Limits that keep a broken module from hanging or exhausting the host.
constexpr size_t kMaxPendingEvents = 1u << 20;
constexpr int kMaxEventsPerClock = 1 << 16;

struct LogEntry {
    Note note = Note::kCallback;
    Phase phase = Phase::kSetup;
    uint32_t clock = 0;     // host clock at the time
    int32_t opcode = 0;
    int32_t index = 0;
    int32_t value = 0;
    intptr_t ptr = 0;       // the pointer argument as an integer
    float opt = 0.0f;
    intptr_t result = 0;    // what the host answered
    QvEvent event{};        // HC_ADD_EVENT copy, or the delivered event
    bool from_module_queue = false; // kEventDelivered: queued by the module (HC_ADD_EVENT)
    // HC_FILE_PATH: the text the host answered with (null if none); the
    // instance keeps every text it held, so this stays valid while it lives.
    const std::string* path = nullptr;
};

using CallbackLog = std::vector<LogEntry>;

// Filters for tests.
std::vector<LogEntry> Callbacks(const CallbackLog& log, int32_t opcode);
std::vector<LogEntry> Notes(const CallbackLog& log, Note note);
const char* OpcodeName(int32_t host_callback_opcode);

// One call of the process entry, as made by the host.
struct ProcessCall {
    uint32_t clock = 0;       // sample clock of the first sample
    int32_t offset = 0;       // bufferOffset
    int32_t frames = 0;       // sampleFrames
};

// ---------------------------------------------------------------------------
// Instance
// ---------------------------------------------------------------------------

struct InstanceOptions {
    float sample_rate = 44100.0f;
    int32_t block_size = 64;
    int32_t host_pin_count = -1;   // HC_PIN_COUNT answer; -1 = the described pins.
                                   // More pins than described repeat the last one.
    uint32_t start_clock = 0;      // clock of the first sample
    bool open = true;              // send OP_OPEN inside Create
    bool initial_status_events = true; // EV_PIN_STATUS for every input and
                                       // parameter pin at start_clock
    std::map<int32_t, PinValue> initial; // pins not listed take their default
    // Off: DT_FSAMPLE outputs are not copied into Output(); BlockSamples()
    // shows each block where it lies (a long run that hands every block on).
    bool record_sample_outputs = true;
    // Off: process calls and slept clocks are counted (process_call_count(),
    // slept_count()) but not listed, so process_calls() and slept_clocks()
    // stay empty and a long run keeps nothing that grows with it.
    bool record_calls_and_sleeps = true;
    // DT_FSAMPLE pins whose buffer the caller provides instead of the host
    // (block_size floats that outlive the instance): an input wired to
    // another instance's output can read that output where it lies. Such
    // an input's source must leave the buffer alone when it already holds
    // the samples.
    std::map<int32_t, float*> buffers;
};

struct RecordFields {
    const void* address = nullptr;
    int32_t magic = 0;
    int32_t version = 0;
    void* object = nullptr;
    void* host_data = nullptr;        // second generation
    void* dispatcher = nullptr;
    void* process = nullptr;          // first: process entry; second: process_function
    void* event_function = nullptr;   // second generation
};

class Instance {
public:
    // Creates one module object and prepares it: OP_SAMPLE_RATE, OP_BLOCK_SIZE,
    // the OP_GET_PIN_PROPERTIES walk, buffer addresses and initial values into
    // the members, then OP_OPEN (unless options.open is false). Initial status
    // events are queued at start_clock. Null and *error on failure.
    static std::unique_ptr<Instance> Create(std::shared_ptr<Plugin> plugin,
                                            const InstanceOptions& options,
                                            std::string* error);
    ~Instance(); // OP_CLOSE unless already closed

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // --- Lifecycle --------------------------------------------------------
    void Open();            // OP_OPEN, when created with options.open = false
    intptr_t Close();       // OP_CLOSE (answer returned); the record is invalid afterwards
    bool opened() const;
    bool closed() const;

    // --- Scripted processing ----------------------------------------------
    // Queues a change; delivered when the clock reaches change.clock (a clock
    // already passed is delivered at the current clock).
    void Schedule(const PinChange& change);
    // Processes `frames` samples (0 = one block; at most block_size) from
    // clock(): inputs filled, events delivered at their stamps, outputs
    // recorded. Does nothing before OP_OPEN or once closed. A source change
    // on a DT_FSAMPLE input must be scheduled before the block it falls in
    // is run (the block's input buffers are filled when it starts). A
    // constant that covers a whole block is written into the input buffer
    // only when it differs from what the buffer holds: modules read their
    // inputs and never write them.
    void RunBlock(int32_t frames = 0);
    void RunFor(uint32_t samples);   // whole blocks plus a final short one

    // Results since start_clock, index = clock − start_clock (once taken
    // with TakeOutput, from the first clock not handed over).
    // DT_FSAMPLE outputs: the buffer's samples; clocks slept through hold the
    // last value. Other outputs: the member's value as float after each run,
    // processed or slept through, so a value an event published just before
    // the sleep shows (choice/bool/word converted). Empty for unknown pins.
    const std::vector<float>& Output(int32_t pin) const;
    const std::vector<uint32_t>& slept_clocks() const; // ascending
    // Long runs keep memory flat by handing results over as they go:
    // TakeOutput moves the samples of `pin` recorded since its previous take
    // into *samples (whose storage is reused for the next ones; Output() then
    // holds only the later clocks, and clocks slept through still hold the
    // last value handed over); TakeSleptClocks does the same for
    // slept_clocks() (the form with a vector reuses its storage too).
    void TakeOutput(int32_t pin, std::vector<float>* samples);
    void TakeSleptClocks(std::vector<uint32_t>* clocks);
    std::vector<uint32_t> TakeSleptClocks();
    // With options.record_sample_outputs off: the samples of a DT_FSAMPLE
    // output for the block RunBlock just ran, as Output() would have them
    // (clocks slept through hold the last value). Where the module processed
    // the whole block this is its pin buffer itself, so no copy is made.
    // Valid until the next RunBlock; null for other pins, when outputs are
    // recorded, or when the last RunBlock ran nothing.
    const float* BlockSamples(int32_t pin) const;
    bool SleptAt(uint32_t clock) const;
    bool asleep() const;
    uint64_t slept_count() const;        // clocks slept through since start_clock
    const std::vector<ProcessCall>& process_calls() const;
    uint64_t process_call_count() const;
    const CallbackLog& log() const;
    void ClearLog();
    // HC_OUTPUT_STATUS entries the module sent for `pin`, in order.
    std::vector<LogEntry> OutputStatuses(int32_t pin) const;

    // --- State ------------------------------------------------------------
    uint32_t clock() const;              // the next sample to process
    void SetClock(uint32_t clock);       // raw tests only
    float sample_rate() const;
    int32_t block_size() const;
    int32_t host_pin_count() const;
    // This object's descriptions (variable_address valid) plus repeats.
    const std::vector<PinInfo>& pins() const;
    Generation generation() const;
    const Plugin& plugin() const;
    float* Buffer(int32_t pin);                 // host buffer of a DT_FSAMPLE pin, else null
    std::string Text(int32_t pin) const;        // host text of a DT_STRING pin
    void* Member(int32_t pin) const;            // variable_address (may be null)
    template <typename T> T ReadMember(int32_t pin) const;
    // Sets a pin's value now without an event (second generation: written into
    // the member at once; a source feeds the input from the next block).
    void SetValue(int32_t pin, const PinValue& value);

    // --- Raw protocol access ----------------------------------------------
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0,
                      void* ptr = nullptr, float opt = 0.0f);
    // The process entry (first generation: record process; second: the
    // record's current process_function) with any offset/frames at clock().
    // Only the call is recorded; the clock does not move.
    void CallProcess(int32_t offset, int32_t frames);
    // Second generation: event_function(object, copy of event) now, whatever
    // its stamp. First generation: OP_ADD_EVENT with a copy (next = 0).
    void DeliverEvent(const QvEvent& event);
    // 2230: OP_PROCESS_FUNCTION_INFO; copies the descriptor. False if null.
    bool ProcessFunctionInfo(QVProcessFunctionInfo* out);
    RecordFields Record() const;
    QVModuleRecord1* record1() const;   // first generation, else null
    QVModuleRecord2* record2() const;   // second generation, else null

    // The host callback every instance hands to its module. Callbacks from
    // records that belong to no live Instance answer 0.
    static intptr_t QV_CDECL HostCallback(void* record, int32_t opcode, int32_t index,
                                          int32_t value, void* ptr, float opt);

    struct Impl;
private:
    explicit Instance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

template <typename T>
T Instance::ReadMember(int32_t pin) const {
    T value{};
    if (const void* p = Member(pin)) {
        std::memcpy(&value, p, sizeof(T));
    }
    return value;
}

// ---------------------------------------------------------------------------
// Scripted run
// ---------------------------------------------------------------------------

struct Script {
    float sample_rate = 44100.0f;
    int32_t block_size = 64;
    uint32_t length = 0;                 // samples to process
    int32_t host_pin_count = -1;         // -1 = the described pins
    bool initial_status_events = true;
    std::map<int32_t, PinValue> initial; // pins not listed take their default
    std::vector<PinChange> changes;      // equal clocks keep this order
};

struct RunResult {
    bool ok = false;
    std::string error;                   // load/creation failure
    std::map<int32_t, std::vector<float>> outputs; // output pin → value per clock
    CallbackLog log;
    std::vector<uint32_t> slept_clocks;  // ascending
    uint64_t process_calls = 0;
    std::vector<ProcessCall> calls;
    ModuleDescription description;

    bool SleptAt(uint32_t clock) const;
};

// Loads (or uses) the plug-in, creates one instance, runs the script, closes.
RunResult Run(const std::string& plugin_path, const Script& script);
RunResult Run(std::shared_ptr<Plugin> plugin, const Script& script);

// Options of an Instance that matches a script (for stepping by hand).
InstanceOptions OptionsFor(const Script& script);

// ---------------------------------------------------------------------------
// GUI side (second generation, makeModule kind 2)
// ---------------------------------------------------------------------------

class GuiInstance {
public:
    // makeModule(0, 2, callback, host_data); null and *error if it answers 0.
    static std::unique_ptr<GuiInstance> Create(std::shared_ptr<Plugin> plugin, std::string* error);
    ~GuiInstance(); // GOP_CLOSE unless already closed

    GuiInstance(const GuiInstance&) = delete;
    GuiInstance& operator=(const GuiInstance&) = delete;

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0,
                      void* ptr = nullptr, float opt = 0.0f);
    intptr_t Close();                     // GOP_CLOSE; record invalid afterwards
    bool closed() const;
    QVGuiRecord* record() const;
    const CallbackLog& log() const;       // GHC_* callbacks, phase kGui

    // Host-side pin store the GHC_* callbacks read and write:
    // GHC_SET_TEXT/GHC_GET_TEXT/GHC_GET_WIDE_TEXT use the text,
    // GHC_SET_VALUE/GHC_GET_VALUE the 32-bit value (float bits or integer).
    void SetText(int32_t pin, const std::string& text);
    std::string Text(int32_t pin) const;
    void SetValueBits(int32_t pin, uint32_t bits);
    uint32_t ValueBits(int32_t pin) const;

    struct Impl;
private:
    explicit GuiInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------
// Real-time accounting
// ---------------------------------------------------------------------------

// The host marks every process call and event delivery as a real-time
// region. An interposed allocator (in a test or validator executable) reads
// RealtimeDepth() on its own thread: > 0 means the allocation happened
// inside a real-time call. Host callbacks made from inside a region are not
// part of it (depth reads 0 while the host answers). The optional hook runs
// on entry (true) and exit (false) of every region and around those host
// answers; it must not allocate.
int RealtimeDepth();
using RealtimeHook = void (*)(bool entering);
void SetRealtimeHook(RealtimeHook hook);

class RealtimeScope {
public:
    RealtimeScope();
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
};

}  // namespace qvhost

#endif  // QVHOST_H
