// A whole scripted run on one fresh instance.
#include <algorithm>

#include "qvhost.h"

namespace qvhost {

// Plays a whole script on an instance created for it and gathers what came out in a RunResult. The
// path overload loads the plug-in and hands it to the pointer overload, which creates the
// instance, queues the changes, runs for the script's length and copies the outputs, log and calls
// out. A failed load or creation returns early, before ok is set.
InstanceOptions OptionsFor(const Script& script) {
    InstanceOptions o;
    o.sample_rate = script.sample_rate;
    o.block_size = script.block_size;
    o.host_pin_count = script.host_pin_count;
    o.initial_status_events = script.initial_status_events;
    o.initial = script.initial;
    return o;
}

bool RunResult::SleptAt(uint32_t clock) const {
    // The binary search needs slept_clocks in ascending order.
    return std::binary_search(slept_clocks.begin(), slept_clocks.end(), clock);
}

RunResult Run(const std::string& plugin_path, const Script& script) {
    std::string error;
    std::shared_ptr<Plugin> plugin = Plugin::Load(plugin_path, &error);
    if (plugin == nullptr) {
        RunResult result;
        result.error = error;
        return result;
    }
    return Run(plugin, script);
}

RunResult Run(std::shared_ptr<Plugin> plugin, const Script& script) {
    RunResult result;
    if (plugin == nullptr) {
        result.error = "no plug-in";
        return result;
    }
    result.description = plugin->description();
    std::unique_ptr<Instance> instance = Instance::Create(plugin, OptionsFor(script), &result.error);
    if (instance == nullptr) return result;
    // Everything is queued before the first block runs; changes with equal stamps are delivered in
    // script order, because Schedule numbers them as they arrive.
    for (const PinChange& change : script.changes) instance->Schedule(change);
    instance->RunFor(script.length);
    for (size_t pin = 0; pin < instance->pins().size(); ++pin) {
        if (instance->pins()[pin].direction == DR_OUT) {
            result.outputs[static_cast<int32_t>(pin)] = instance->Output(static_cast<int32_t>(pin));
        }
    }
    instance->Close();
    result.log = instance->log();
    result.slept_clocks = instance->slept_clocks();
    result.calls = instance->process_calls();
    result.process_calls = result.calls.size();
    result.ok = true;
    return result;
}

}  // namespace qvhost
