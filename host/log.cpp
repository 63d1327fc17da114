// Filters over the callback log.
#include "qvhost.h"

namespace qvhost {

// Copies the matching entries in log order. The note is tested as well as the opcode because every
// entry has an opcode field, whatever its note, and only kCallback entries stand for a call from
// the module.
std::vector<LogEntry> Callbacks(const CallbackLog& log, int32_t opcode) {
    std::vector<LogEntry> out;
    for (const LogEntry& e : log) {
        if (e.note == Note::kCallback && e.opcode == opcode) out.push_back(e);
    }
    return out;
}

// Passing Note::kCallback returns the callbacks of all opcodes together; no match gives an empty
// vector.
std::vector<LogEntry> Notes(const CallbackLog& log, Note note) {
    std::vector<LogEntry> out;
    for (const LogEntry& e : log) {
        if (e.note == note) out.push_back(e);
    }
    return out;
}

// The result is a string literal, so nobody frees it. An opcode without a case here reads as
// "unknown".
const char* OpcodeName(int32_t opcode) {
    switch (opcode) {
    case HC_OUTPUT_STATUS: return "HC_OUTPUT_STATUS";
    case HC_PIN_QUERY: return "HC_PIN_QUERY";
    case HC_TEXT_CHANGED: return "HC_TEXT_CHANGED";
    case HC_SAMPLE_CLOCK: return "HC_SAMPLE_CLOCK";
    case HC_OUTPUT_DATA: return "HC_OUTPUT_DATA";
    case HC_PIN_BUFFER: return "HC_PIN_BUFFER";
    case HC_BUFFER_START_CLOCK: return "HC_BUFFER_START_CLOCK";
    case HC_SLEEP: return "HC_SLEEP";
    case HC_PIN_COUNT: return "HC_PIN_COUNT";
    case HC_FILE_PATH: return "HC_FILE_PATH";
    case HC_ADD_EVENT: return "HC_ADD_EVENT";
    case HC_PROCESS_CHANGED: return "HC_PROCESS_CHANGED";
    default: return "unknown";
    }
}

}  // namespace qvhost
