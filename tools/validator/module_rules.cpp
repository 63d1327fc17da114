#include "module_rules.h"

namespace qvvalidate {

const std::vector<ModuleRules>& AllRules() {
    static const std::vector<ModuleRules> rules = {
        {"WF_Delay",
         {"Active", "Max Delay(s)"},
         1,
         "the ring buffer, created in the event delivery of \"Active\" turning ON or of \"Max Delay(s)\" "
         "changing while ON",
         // A negative delay extrapolates past the newest sample (gain above 1),
         // which with feedback grows without bound by design.
         {{"Delay_Time", 0.0f, 1.0f}},
         true},
        {"NQ_SoundReel2",
         {"Wave File in"},
         2,
         "the file object and its read buffer, created by the first process call after a file name change",
         {},
         false},
        {"NQ_TapeDeck",
         {"Record/Stop", "Wave File in"},
         3,
         "a take's writer and its pack buffer, created when the take starts and at its first block, plus the "
         "pack buffer of a take that ends before its first full block (Stop or a new file name finish it)",
         {},
         false},
        // The input is a time in milliseconds; a negative time gives NaN by design.
        {"ms to Voltage", {}, 0, "", {{"ms in", 0.0f, 1000.0f}}, false},
    };
    return rules;
}

const ModuleRules& RulesFor(const std::string& id) {
    for (const ModuleRules& r : AllRules()) {
        if (r.id == id) return r;
    }
    static const ModuleRules defaults;
    return defaults;
}

}  // namespace qvvalidate
