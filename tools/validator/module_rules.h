// What a few modules are designed to do that a generic check would flag,
// kept as a small table rather than as a weaker check for everyone.
#pragma once

#include <string>
#include <vector>

namespace qvvalidate {

// The finite values an input takes in checks that expect finite outputs.
struct InputDomain {
    std::string pin;   // pin name
    float low = -1.0f;
    float high = 1.0f;
};

struct ModuleRules {
    std::string id;                        // module identity id; empty: defaults
    // Pins whose change acquires a resource (buffer, file object). After such
    // a change the module may allocate up to `allocations_per_change` times
    // in the following real-time calls; the allowance ends with the next such
    // change. Everything else is steady state: no allocation at all.
    std::vector<std::string> resource_pins;
    int allocations_per_change = 0;
    std::string allocation_reason;         // shown in --list and reports
    std::vector<InputDomain> domains;      // inputs with a narrower legal range
    // Library-wide values derived from the sample rate, rewritten by every
    // Open: instances of one library must then run at one rate to be
    // independent of each other.
    bool shares_rate_values = false;
};

// The rules for a module identity id (defaults when the table has no entry).
const ModuleRules& RulesFor(const std::string& id);
const std::vector<ModuleRules>& AllRules();

// Finite-input range for sample inputs without an entry: ±10 V.
constexpr float kDefaultSampleLow = -1.0f;
constexpr float kDefaultSampleHigh = 1.0f;
// ... and for float parameters.
constexpr float kDefaultFloatLow = -1000.0f;
constexpr float kDefaultFloatHigh = 1000.0f;

}  // namespace qvvalidate
