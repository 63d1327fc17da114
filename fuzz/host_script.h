// Turns fuzz input into a host's call sequence on one plug-in: instance
// settings, then pin changes (any value, any status a host may send),
// process calls of any length and now and then a call the host should not
// make. What it asks of the plug-in is only to survive.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "qvhost.h"

namespace qvfuzz {

// Loads the plug-in once per process; aborts when it does not load.
std::shared_ptr<qvhost::Plugin> LoadOnce(const char* path);

struct ScriptLimits {
    uint32_t max_samples = 1u << 16;  // processed per input
    uint32_t max_operations = 600;    // changes, calls and requests per input
    bool hostile_calls = true;        // also calls outside the protocol
};

// Names file pins may receive.
void SetFileNames(std::vector<std::string> names);

// Plays the input on a fresh instance; `fixed` values are set first and
// never changed by the script (pin index → value).
void PlayScript(const std::shared_ptr<qvhost::Plugin>& plugin, FuzzedDataProvider& input,
                const std::map<int32_t, qvhost::PinValue>& fixed = {}, const ScriptLimits& limits = {});

}  // namespace qvfuzz
