/*
 * Spends the fuzz bytes step by step: first the instance settings and initial pin values, then one
 * operation after another until the bytes or a limit run out or the instance closes. Each choice
 * consumes input, so adding, removing or reordering a Consume call changes what saved inputs mean.
 * File names are process-wide and must be set before a script runs if file pins are to draw from
 * them.
 */
#include "host_script.h"

#include <cstdio>
#include <cstdlib>

namespace qvfuzz {

namespace {

std::vector<std::string>& FileNames() {
    static std::vector<std::string> names;
    return names;
}

// PlayScript draws an index from 0 to 7 and the status draws go from 0 to 2, so both ranges must
// change with these tables.
const float kRates[] = {44100.0f, 48000.0f, 8000.0f, 96000.0f, 384000.0f, 22050.5f, 0.0f, 1.0f};
const int32_t kStatuses[] = {PS_STATIC, PS_ONE_CHANGE, PS_STREAMING};

qvhost::Source SourceFrom(FuzzedDataProvider& in) {
    const int32_t status = kStatuses[in.ConsumeIntegralInRange<int>(0, 2)];
    const float a = in.ConsumeFloatingPoint<float>();
    const float b = in.ConsumeFloatingPoint<float>();
    const uint32_t period = in.ConsumeIntegralInRange<uint32_t>(1, 5000);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return qvhost::Source::Constant(a, status == PS_STREAMING ? PS_ONE_CHANGE : status);
    case 1:
        // A period of 5 gives two samples of a and three of b; a period of 1 gives only b, since 1
        // / 2 is 0. The lower bound of 1 keeps the modulo from dividing by zero.
        return qvhost::Source::Generator([a, b, period](uint32_t c) { return c % period < period / 2 ? a : b; });
    case 2:
        // A ramp that starts again before it reaches b: with a period of 4 the fractions are 0,
        // 0.25, 0.5 and 0.75.
        return qvhost::Source::Generator(
            [a, b, period](uint32_t c) { return a + (b - a) * static_cast<float>(c % period) / period; });
    default: {
        std::vector<float> samples;
        // Stops early when fewer than four bytes are left, so the buffer can be empty.
        for (int i = 0; i < 64 && in.remaining_bytes() >= 4; ++i) samples.push_back(in.ConsumeFloatingPoint<float>());
        return qvhost::Source::Buffer(samples);
    }
    }
}

qvhost::PinValue ValueFrom(const qvhost::PinInfo& pin, FuzzedDataProvider& in) {
    switch (pin.datatype) {
    case DT_FSAMPLE: return qvhost::PinValue::Samples(SourceFrom(in));
    // The remainder keeps its sign, so choices run from -7 to 7: -9 becomes -1.
    case DT_CHOICE: return qvhost::PinValue::Choice(in.ConsumeIntegral<int16_t>() % 8);
    case DT_BOOLEAN: return qvhost::PinValue::Bool(in.ConsumeBool());
    case DT_FLOAT32: return qvhost::PinValue::Float(in.ConsumeFloatingPoint<float>());
    case DT_WORD32: return qvhost::PinValue::Word(in.ConsumeIntegral<uint32_t>());
    case DT_STRING: {
        const std::vector<std::string>& names = FileNames();
        // Without any names set, a file pin gets random text like other string pins.
        if ((pin.flags & IO_FILE_PATH) != 0 && !names.empty())
            return qvhost::PinValue::Text(names[in.ConsumeIntegralInRange<size_t>(0, names.size() - 1)]);
        return qvhost::PinValue::Text(in.ConsumeRandomLengthString(400));
    }
    default: return qvhost::PinValue::Default();
    }
}

// Calls a host must not make; the frame reports them, the module survives.
void HostileCall(qvhost::Instance& instance, FuzzedDataProvider& in, int32_t pins) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        instance.CallProcess(0, in.ConsumeIntegralInRange<int32_t>(-4, 0));
        break;
    case 1: {
        QvEvent e{};
        e.event_type = in.ConsumeIntegralInRange<int32_t>(-1, 22);
        e.int_value = in.ConsumeIntegral<int32_t>();
        e.int_value2 = in.ConsumeIntegral<int32_t>();
        // The pin number travels in the pointer field and may fall just outside either end of the
        // pin list.
        e.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(in.ConsumeIntegralInRange<int32_t>(-2, pins + 2)));
        // From one sample before the clock to two after it; at clock 0 the earliest wraps to
        // 0xFFFFFFFF.
        e.time_stamp = instance.clock() + in.ConsumeIntegralInRange<uint32_t>(0, 3) - 1;
        instance.DeliverEvent(e);
        break;
    }
    case 2:
        instance.Dispatch(in.ConsumeIntegralInRange<int32_t>(2, 20), in.ConsumeIntegral<int8_t>(),
                          in.ConsumeIntegral<int8_t>(), nullptr, in.ConsumeFloatingPoint<float>());
        break;
    default:
        instance.Dispatch(OP_RESUME, in.ConsumeIntegralInRange<int32_t>(0, 2));
        break;
    }
}

}  // namespace

std::shared_ptr<qvhost::Plugin> LoadOnce(const char* path) {
    // The initializer runs on the first call only, so a different path passed later is ignored.
    static std::shared_ptr<qvhost::Plugin> plugin = [path] {
        std::string error;
        auto p = qvhost::Plugin::Load(path, &error);
        if (!p) {
            std::fprintf(stderr, "cannot load %s: %s\n", path, error.c_str());
            std::abort();
        }
        return p;
    }();
    return plugin;
}

void SetFileNames(std::vector<std::string> names) { FileNames() = std::move(names); }

void PlayScript(const std::shared_ptr<qvhost::Plugin>& plugin, FuzzedDataProvider& in,
                const std::map<int32_t, qvhost::PinValue>& fixed, const ScriptLimits& limits) {
    const std::vector<qvhost::PinInfo>& described = plugin->description().pins;
    qvhost::InstanceOptions options;
    options.sample_rate = kRates[in.ConsumeIntegralInRange<int>(0, 7)];
    options.block_size = in.ConsumeIntegralInRange<int32_t>(1, 4096);
    // The mask keeps a drawn start clock below 2^31.
    options.start_clock = in.ConsumeBool() ? 0u : in.ConsumeIntegral<uint32_t>() & 0x7FFFFFFFu;
    // Only a plug-in whose last pin repeats can get more host pins than it describes, up to four.
    if (!described.empty() && (described.back().flags & IO_AUTO_REPEAT) != 0)
        options.host_pin_count = static_cast<int32_t>(described.size()) + in.ConsumeIntegralInRange<int32_t>(0, 4);
    std::vector<int32_t> inputs;
    for (const qvhost::PinInfo& p : described) {
        // Fixed pins stay out of `inputs`, so neither the initial values nor the scheduled changes
        // below pick them.
        if (p.direction == DR_OUT || fixed.count(p.index) != 0) continue;
        inputs.push_back(p.index);
        if (in.ConsumeBool()) options.initial[p.index] = ValueFrom(p, in);
    }
    for (const auto& [pin, value] : fixed) options.initial[pin] = value;

    std::string error;
    std::unique_ptr<qvhost::Instance> instance = qvhost::Instance::Create(plugin, options, &error);
    if (!instance) return;
    uint32_t processed = 0;
    int hostile = 0;
    // The sample limit is checked before an operation, so the last block can pass it: at 65535 of
    // 65536 samples a block of 4096 still runs.
    for (uint32_t ops = 0; in.remaining_bytes() > 0 && processed < limits.max_samples && ops < limits.max_operations &&
                           !instance->closed();
         ++ops) {
        const int op = in.ConsumeIntegralInRange<int>(0, 15);
        // Values 0 to 5 change a pin and 15 makes a hostile call; the rest run a block, as do
        // those values when there are no inputs or hostile calls are off or used up.
        if (op < 6 && !inputs.empty()) {
            const int32_t pin = inputs[in.ConsumeIntegralInRange<size_t>(0, inputs.size() - 1)];
            const uint32_t at = instance->clock() + in.ConsumeIntegralInRange<uint32_t>(0, 4095);
            if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
                instance->Schedule(qvhost::PinChange::Status(at, pin, kStatuses[in.ConsumeIntegralInRange<int>(0, 2)]));
            } else {
                // Indexing by `pin` relies on each pin's index being its position in the described
                // list.
                instance->Schedule(qvhost::PinChange::Value(at, pin, ValueFrom(described[pin], in)));
            }
        } else if (op == 15 && limits.hostile_calls && hostile < 16) {
            // Few per input: a resume of a delay that is on clears its whole buffer.
            ++hostile;
            HostileCall(*instance, in, static_cast<int32_t>(described.size()));
        } else {
            const int32_t n = in.ConsumeIntegralInRange<int32_t>(1, options.block_size);
            instance->RunBlock(n);
            processed += static_cast<uint32_t>(n);
            instance->ClearLog();
        }
    }
    instance->Close();
}

}  // namespace qvfuzz
