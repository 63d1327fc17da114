/*
 * Turns log entries into lines of a text or JSON file. Write has Describe reduce an entry to
 * ordered JSON fields, then either merges them behind clock, instance and phase or has TextLine
 * flatten them. Both forms therefore share one description, and an entry whose description lacks
 * "what" is skipped in both. The lines go through a TextWriter, so the log appears under its own
 * name only after Commit.
 */
#include "callback_log.h"

#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli_platform.h"
#include "text_util.h"

namespace qvcli {

namespace {

const char* PhaseWord(qvhost::Phase phase) {
    switch (phase) {
    case qvhost::Phase::kSetup: return "setup";
    case qvhost::Phase::kOpen: return "open";
    case qvhost::Phase::kEvent: return "event";
    case qvhost::Phase::kProcess: return "process";
    case qvhost::Phase::kResume: return "resume";
    case qvhost::Phase::kClose: return "close";
    case qvhost::Phase::kRaw: return "raw";
    case qvhost::Phase::kGui: return "gui";
    }
    return "?";
}

// The status is a plain number in the entry, so values outside the three known ones need a word as
// well.
const char* StatusWord(int32_t status) {
    switch (status) {
    case PS_STATIC: return "static";
    case PS_ONE_CHANGE: return "one_change";
    case PS_STREAMING: return "streaming";
    default: return "unknown";
    }
}

// Opcodes that only ask for information; Describe leaves them out unless everything is logged.
bool IsQuery(int32_t opcode) {
    return opcode == HC_SAMPLE_CLOCK || opcode == HC_BUFFER_START_CLOCK || opcode == HC_PIN_BUFFER ||
           opcode == HC_PIN_COUNT;
}

// An index outside the module's pins gives an empty name instead of failing, so the entry is still
// logged with the number it carried.
std::string PinName(const qvhost::Instance& module, int64_t pin) {
    if (pin < 0 || static_cast<size_t>(pin) >= module.pins().size()) return "";
    return module.pins()[static_cast<size_t>(pin)].name;
}

// A process function as an offset into its library ("delayline.so+0x1a40").
std::string CodeAddress(intptr_t address) {
    // The offset stays comparable between runs, while the absolute address changes with where the
    // library is loaded. The raw address is the fallback for code in no known library.
    const std::string in_library = platform::LibraryOffset(address);
    if (!in_library.empty()) return in_library;
    char text[64];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, static_cast<uintptr_t>(address));
    return text;
}

// What one entry says: a short word and its details, as JSON fields.
// An empty "what" leaves the entry out.
nlohmann::ordered_json Describe(const qvhost::Instance& module, const qvhost::LogEntry& e, bool everything) {
    // Starts as JSON null, for which contains("what") is false, so returning it untouched drops
    // the entry. The order of the assignments below is the order of the fields in the output.
    nlohmann::ordered_json j;
    using qvhost::Note;
    switch (e.note) {
    case Note::kCallback:
        switch (e.opcode) {
        case HC_OUTPUT_STATUS:
            j["what"] = "status";
            j["pin"] = e.index;
            j["pin_name"] = PinName(module, e.index);
            j["status"] = StatusWord(e.value);
            j["at"] = static_cast<uint32_t>(e.ptr);
            return j;
        case HC_SLEEP:
        case HC_PROCESS_CHANGED:
            // The notes below say when these took effect.
            if (!everything) return j;
            // Leaves the inner switch for the generic callback description below it.
            break;
        case HC_ADD_EVENT:
            j["what"] = "module_event";
            j["type"] = e.event.event_type;
            j["at"] = e.event.time_stamp;
            return j;
        case HC_FILE_PATH:
            j["what"] = "file_path";
            j["pin"] = e.index;
            j["pin_name"] = PinName(module, e.index);
            j["path"] = e.path != nullptr ? *e.path : std::string();
            return j;
        default:
            if (IsQuery(e.opcode) && !everything) return j;
            break;
        }
        j["what"] = "callback";
        j["opcode"] = qvhost::OpcodeName(e.opcode);
        j["index"] = e.index;
        j["value"] = e.value;
        j["result"] = static_cast<int64_t>(e.result);
        return j;
    case Note::kSlept: j["what"] = "sleep"; return j;
    case Note::kResumed: j["what"] = "resume"; return j;
    case Note::kProcessChanged:
        j["what"] = "process_function";
        j["function"] = CodeAddress(e.ptr);
        return j;
    case Note::kEventDelivered:
        // The host's own pin status events carry the pin number in the pointer field, so it is
        // converted back rather than followed. The same event type from a module's queue is logged
        // as a plain event instead.
        if (e.event.event_type == EV_PIN_STATUS && !e.from_module_queue) {
            const intptr_t pin = reinterpret_cast<intptr_t>(e.event.ptr);
            j["what"] = "pin_status";
            j["pin"] = static_cast<int64_t>(pin);
            j["pin_name"] = PinName(module, pin);
            j["status"] = StatusWord(e.event.int_value);
            return j;
        }
        j["what"] = "event";
        j["type"] = e.event.event_type;
        j["from_module"] = e.from_module_queue;
        return j;
    case Note::kEventRestamped:
        j["what"] = "event_late";
        j["stamp"] = e.event.time_stamp;
        return j;
    case Note::kEventDropped: j["what"] = "event_dropped"; return j;
    case Note::kEventsDeferred: j["what"] = "events_deferred"; return j;
    }
    return j;
}

// Expects "what" to be present. Clock 96, instance "lfo" and a status on pin 2 give the clock
// right-aligned in ten columns, then the name, "status pin 2", the pin's name, and the rest as
// "status=streaming at=96".
std::string TextLine(uint32_t clock, const std::string& instance, const nlohmann::ordered_json& j) {
    char head[64];
    std::snprintf(head, sizeof head, "%10" PRIu32 "  ", clock);
    std::string line = head + instance + "  " + j["what"].get<std::string>();
    // Describe sets "pin_name" only together with "pin", so the number can be read without a
    // check.
    if (j.contains("pin_name")) {
        line += " pin " + std::to_string(j["pin"].get<int64_t>()) + " " + Quoted(j["pin_name"].get<std::string>());
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        if (key == "what" || key == "pin" || key == "pin_name") continue;
        // Strings are added bare because dump() would put JSON quotes around them; numbers and
        // booleans go through dump().
        line += " " + key + "=" + (it.value().is_string() ? it.value().get<std::string>() : it.value().dump());
    }
    return line + "\n";
}

}  // namespace

CallbackLogFile::CallbackLogFile(const std::string& path, bool json, bool everything, size_t name_width)
    : file_(path), json_(json), everything_(everything), name_width_(name_width) {}

void CallbackLogFile::Write(const std::string& instance, const qvhost::Instance& module, const qvhost::LogEntry& e) {
    nlohmann::ordered_json j = Describe(module, e, everything_);
    if (!j.contains("what")) return;
    if (json_) {
        nlohmann::ordered_json line;
        line["clock"] = e.clock;
        line["instance"] = instance;
        line["phase"] = PhaseWord(e.phase);
        // Appends the described fields after the three common ones. Describe uses none of those
        // three names, so nothing is overwritten.
        line.update(j);
        // Names and paths may hold bytes that are not valid UTF-8, on which dump() throws by
        // default; the replace handler substitutes them and keeps the log going.
        file_.Write(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
    } else {
        // With a width of 8, "lfo" gets 5 spaces. The comparison comes first because the sizes are
        // unsigned, and a longer name would otherwise wrap to a huge count.
        file_.Write(TextLine(e.clock, instance + std::string(name_width_ > instance.size() ? name_width_ - instance.size() : 0, ' '), j));
    }
}

void CallbackLogFile::Commit() { file_.Commit(); }

}  // namespace qvcli
