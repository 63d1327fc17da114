// The streaming sample window: arbitrary bytes as the file a SoundReel plays,
// with the gate open and position, bounds, pitch, direction and repeat
// driven by the input, so that refills forward and backward cross the whole
// file and its broken ends. The script comes from the end of the input, the
// file from the rest.
#include <string>

#include "host_script.h"
#include "scratch_file.h"

namespace {

int32_t PinNamed(const qvhost::Plugin& plugin, const std::string& name) {
    for (const qvhost::PinInfo& p : plugin.description().pins) {
        if (p.name == name && p.direction != DR_OUT) return p.index;
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qvfuzz::LoadOnce(QV_FUZZ_PLUGIN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::shared_ptr<qvhost::Plugin> plugin = qvfuzz::LoadOnce(QV_FUZZ_PLUGIN);
    static const int32_t file_pin = PinNamed(*plugin, "Wave File in");
    static const int32_t gate_pin = PinNamed(*plugin, "Gate");
    if (file_pin < 0) return 0;
    FuzzedDataProvider input(data, size);
    const size_t script = input.ConsumeIntegralInRange<size_t>(0, size < 512 ? size : 512);
    const std::vector<uint8_t> script_bytes = input.ConsumeBytes<uint8_t>(script);
    const std::vector<uint8_t> file = input.ConsumeRemainingBytes<uint8_t>();
    const std::string path = qvfuzz::WriteScratch("window.wav", file.data(), file.size());

    std::map<int32_t, qvhost::PinValue> fixed;
    fixed[file_pin] = qvhost::PinValue::Text(path);
    FuzzedDataProvider steps(script_bytes.data(), script_bytes.size());
    if (gate_pin >= 0 && steps.ConsumeBool()) {
        fixed[gate_pin] = qvhost::PinValue::Samples(qvhost::Source::Constant(0.5f, PS_STATIC));
    }
    qvfuzz::ScriptLimits limits;
    limits.max_samples = 1u << 17;
    limits.hostile_calls = false;
    qvfuzz::PlayScript(plugin, steps, fixed, limits);
    return 0;
}
