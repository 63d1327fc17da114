// What a frame needs to know about the one plug-in it is linked into.
//
// A frame library is built once per frame version and linked into several
// plug-ins, yet a few facts differ per plug-in: its record constant, whether
// its frame reports failed protocol checks, and the size of its stored
// process-function reference. Each plug-in's exports define `qv_plugin`.
#pragma once

#include <cstdint>
#include <new>

#include "qv_abi.h"

struct QvPluginTraits {
    int32_t record_magic;           // written into the module record's magic field
    bool    reports_failed_checks;  // changepulse, mstovolt, delayline
    int32_t process_reference_size; // second generation: bytes of the stored reference
};

extern const QvPluginTraits qv_plugin;

// Reports a failed protocol check as "FILE(LINE): check failed: CONDITION" on
// standard error (and the debugger output on Windows). Never aborts: a broken
// host must not take the process down with it.
void QvReportFailedCheck(const char* file, int line, const char* condition);

// Evaluates a precondition; reports it when the plug-in's frame reports
// checks. The result lets the caller refuse an unsafe operation either way.
inline bool QvCheck(bool holds, const char* file, int line, const char* condition) {
    if (!holds && qv_plugin.reports_failed_checks) QvReportFailedCheck(file, line, condition);
    return holds;
}

// Creates the object a second-generation makeModule hands out and answers its
// record, or null when it cannot be allocated (no exception crosses the
// interface).
template <class T>
void* QvNewRecord(QVHostCallback callback, void* host_data) {
    T* object = new (std::nothrow) T(callback, host_data);
    return object ? static_cast<void*>(object->Record()) : nullptr;
}
