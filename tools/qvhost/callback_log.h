// The callback log of a run as a file: one line per status report, sleep,
// resume, process switch, event and callback, as text or JSON lines.
#pragma once

#include <memory>
#include <string>

#include "audio_files.h"
#include "qvhost.h"

namespace qvcli {

class CallbackLogFile {
public:
    // `json`: one JSON object per line. `everything`: also the clock, buffer
    // and pin-count queries modules make all the time.
    // Text lines pad instance names to `name_width`.
    CallbackLogFile(const std::string& path, bool json, bool everything, size_t name_width);
    void Write(const std::string& instance, const qvhost::Instance& module, const qvhost::LogEntry& entry);
    void Commit();

private:
    TextWriter file_;
    bool json_;
    bool everything_;
    size_t name_width_;
};

}  // namespace qvcli
