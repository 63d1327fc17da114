// The host callback: finding the instance and answering the module.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "instance_impl.h"
#include "realtime.h"

namespace qvhost {

namespace {

// The instance whose plug-in call is running on this thread, or null when there is none. Only
// CurrentScope writes it.
thread_local Instance::Impl* t_current = nullptr;

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

// Each use of the map holds RegistryMutex, because callbacks and instance creation or closing can
// happen on different threads.
std::unordered_map<const void*, Instance::Impl*>& Registry() {
    static std::unordered_map<const void*, Instance::Impl*> r;
    return r;
}

// Tries the thread's current instance first, which needs no lock, and falls back to the registry
// for callbacks made outside a scope or for another record. Returns null when neither matches.
Instance::Impl* FindInstance(const void* record) {
    Instance::Impl* current = t_current;
    // Inside creation the record is not known yet; the scope is the proof.
    if (current != nullptr && (current->record() == record || current->record() == nullptr)) return current;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(record);
    return it != Registry().end() ? it->second : nullptr;
}

}  // namespace

// Scopes nest: the destructor puts the earlier instance back, so after an inner plug-in call
// returns, callbacks of the outer call still find their own instance.
CurrentScope::CurrentScope(Instance::Impl* impl) : previous_(t_current) { t_current = impl; }
CurrentScope::~CurrentScope() { t_current = previous_; }

void RegisterRecord(const void* record, Instance::Impl* impl) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry()[record] = impl;
}

void UnregisterRecord(const void* record) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(record);
}

intptr_t QV_CDECL Instance::HostCallback(void* record, int32_t opcode, int32_t index, int32_t value,
                                         void* ptr, float opt) {
    Impl* impl = FindInstance(record);
    if (impl == nullptr) return 0;  // temporary or caller-owned objects
    LogEntry entry;
    entry.note = Note::kCallback;
    entry.phase = impl->phase;
    entry.clock = impl->clock;
    entry.opcode = opcode;
    entry.index = index;
    entry.value = value;
    entry.ptr = reinterpret_cast<intptr_t>(ptr);
    entry.opt = opt;
    if (opcode == HC_ADD_EVENT && ptr != nullptr) std::memcpy(&entry.event, ptr, sizeof(QvEvent));
    if (opcode == HC_FILE_PATH && index >= 0 && static_cast<size_t>(index) < impl->pins.size()) {
        entry.path = impl->pins[index].text;
    }
    // The host's own bookkeeping is not the module's real-time allocation.
    RealtimePause pause;
    // Kept as an index, not a reference: Answer can log a note of its own for a sleep or a dropped
    // event, and that push may reallocate the log. Pushing first also puts the callback ahead of
    // the note it causes.
    const size_t at = impl->log.size();
    impl->log.push_back(entry);
    const intptr_t result = impl->Answer(opcode, index, value, ptr, opt);
    impl->log[at].result = result;
    return result;
}

void Instance::Impl::Note(qvhost::Note note, const QvEvent* event, bool from_module) {
    LogEntry entry;
    entry.note = note;
    entry.phase = phase;
    entry.clock = clock;
    if (event != nullptr) entry.event = *event;
    entry.from_module_queue = from_module;
    log.push_back(entry);
}

intptr_t Instance::Impl::Answer(int32_t opcode, int32_t index, int32_t value, void* ptr, float) {
    const bool known_pin = index >= 0 && static_cast<size_t>(index) < pins.size();
    switch (opcode) {
    case HC_SAMPLE_CLOCK:
        return static_cast<intptr_t>(clock);
    case HC_BUFFER_START_CLOCK:
        return static_cast<intptr_t>(block_start);
    case HC_PIN_COUNT:
        return pin_count_answer;
    case HC_PIN_BUFFER:
        if (known_pin && pins[index].IsSamples()) return reinterpret_cast<intptr_t>(pins[index].buffer);
        return 0;
    case HC_SLEEP:
        // Only the change from awake to asleep is noted; a repeated request leaves just its
        // callback entry.
        if (!asleep) {
            asleep = true;
            Note(Note::kSlept);
        }
        return 0;
    case HC_FILE_PATH: {
        if (ptr == nullptr || value <= 0) return 0;
        const std::string* text = known_pin ? pins[index].text : nullptr;
        // One byte is kept back for the terminator: with 10 characters of text and value 4, n is
        // min(10, 3) = 3 and out[3] ends the string. A pin that is unknown or has no text yields
        // an empty string.
        const size_t n = text != nullptr ? std::min(text->size(), static_cast<size_t>(value) - 1) : 0;
        char* out = static_cast<char*>(ptr);
        if (n > 0) std::memcpy(out, text->data(), n);
        out[n] = '\0';
        return 0;
    }
    case HC_ADD_EVENT: {
        if (ptr == nullptr) return 0;
        // A full queue drops the new event and keeps the queued ones; the note preserves a copy of
        // what was lost.
        if (pending.size() >= kMaxPendingEvents) {
            Note(Note::kEventDropped, static_cast<const QvEvent*>(ptr), true);
            return 0;
        }
        Pending p;
        std::memcpy(&p.event, ptr, sizeof(QvEvent));
        // The queue holds a separate copy, so the link into the module's own event list is cut.
        // The rising sequence number keeps arrival order known among events with equal stamps.
        p.event.next = nullptr;
        p.stamp = p.event.time_stamp;
        p.sequence = sequence++;
        p.from_module = true;
        pending.push_back(p);
        return 0;
    }
    default:
        // HC_OUTPUT_STATUS, HC_PIN_QUERY, HC_TEXT_CHANGED, HC_OUTPUT_DATA,
        // HC_PROCESS_CHANGED and unknown opcodes: logged, answered 0.
        return 0;
    }
}

}  // namespace qvhost
