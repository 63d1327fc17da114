// Host-side pin values: storing them, writing them into module members and
// encoding them for first-generation events.
#include <cstdlib>
#include <cstring>

#include "instance_impl.h"

namespace qvhost {

namespace {

// A described default as the value the host starts with. Sample inputs
// take the default in volts (1.0 = 10 V).
PinValue DefaultFor(const PinInfo& info) {
    // The strto functions read a leading number and give 0 when there is none, so an empty default
    // becomes 0, false or silence.
    const char* text = info.default_value.c_str();
    switch (info.datatype) {
    case DT_CHOICE: return PinValue::Choice(static_cast<int32_t>(std::strtol(text, nullptr, 10)));
    case DT_BOOLEAN: return PinValue::Bool(std::strtol(text, nullptr, 10) != 0);
    case DT_FLOAT32: return PinValue::Float(std::strtof(text, nullptr));
    case DT_WORD32: return PinValue::Word(static_cast<uint32_t>(std::strtoul(text, nullptr, 10)));
    case DT_STRING: return PinValue::Text(info.default_value);
    // Volts become sample units here: a default text of "5" gives the constant 0.5.
    case DT_FSAMPLE: return PinValue::Samples(Source::Constant(std::strtof(text, nullptr) / 10.0f));
    default: return PinValue();
    }
}

// Floats are cut toward zero, so 2.9 gives 2, and text is read as a decimal number.
int32_t AsInteger(const PinValue& v) {
    switch (v.kind) {
    case PinValue::Kind::kFloat: return static_cast<int32_t>(v.real);
    case PinValue::Kind::kText: return static_cast<int32_t>(std::strtol(v.text.c_str(), nullptr, 10));
    default: return v.integer;
    }
}

// A word passes through uint32_t first, so that 0xFFFFFFFF becomes about 4.29e9 rather than -1.
// For a source only its constant field counts.
float AsReal(const PinValue& v) {
    switch (v.kind) {
    case PinValue::Kind::kFloat: return v.real;
    case PinValue::Kind::kText: return std::strtof(v.text.c_str(), nullptr);
    case PinValue::Kind::kSource: return v.source.constant;
    case PinValue::Kind::kWord: return static_cast<float>(static_cast<uint32_t>(v.integer));
    default: return static_cast<float>(v.integer);
    }
}

}  // namespace

// Changes the host's copy only; WriteMember carries it to the module. The arguments status and
// from matter only for sample inputs, and an index outside the pin table is ignored.
void Instance::Impl::Assign(int32_t index, const PinValue& given, int32_t status, uint32_t from) {
    if (index < 0 || static_cast<size_t>(index) >= pins.size()) return;
    HostPin& pin = pins[index];
    // Resolved first, so the conversions below work on the described default instead of an empty
    // kDefault value.
    const PinValue value = given.kind == PinValue::Kind::kDefault ? DefaultFor(pin.info) : given;
    switch (pin.info.datatype) {
    case DT_CHOICE:
    case DT_WORD32:
        pin.integer = AsInteger(value);
        break;
    case DT_BOOLEAN:
        // The integer conversion comes before the test, so a float of 0.5 becomes 0 and switches
        // the pin off.
        pin.integer = AsInteger(value) != 0 ? 1 : 0;
        break;
    case DT_FLOAT32:
        pin.real = AsReal(value);
        break;
    case DT_STRING:
        // Each text gets a new string and the old ones stay in texts, because module members and
        // log entries may still point at them. Holding them by unique_ptr keeps their addresses
        // fixed when the vector grows.
        texts.push_back(std::make_unique<std::string>(
            value.kind == PinValue::Kind::kText ? value.text : std::string()));
        pin.text = texts.back().get();
        break;
    case DT_FSAMPLE: {
        // Only inputs have a timeline of sources.
        if (pin.IsOutput()) break;
        Segment segment;
        segment.from = from;
        if (value.kind == PinValue::Kind::kSource) {
            // A source brings its own status; the status argument is used only for the constant
            // built below.
            segment.source = value.source;
        } else {
            segment.source = Source::Constant(AsReal(value), status);
        }
        // Later settings for the same clock win; the timeline stays ascending.
        auto& segs = pin.segments;
        auto at = segs.begin();
        // Clocks are compared as unsigned distances from start_clock, which keeps the order across
        // a wrap. With a start of 0xFFFFFF00, clock 0x10 has key 0x110 and sorts after the start,
        // whose key is 0.
        const uint32_t key = from - options.start_clock;
        while (at != segs.end() && at->from - options.start_clock <= key) ++at;
        segs.insert(at, std::move(segment));
        InputFill& fill = fills[pin.fill];
        fill.from = 1;  // the timeline changed: the next fill looks again
        fill.until = 0;
        break;
    }
    default:
        break;
    }
}

// Copies the host's value into the module's variable, in the width the datatype calls for. Nothing
// is written when the pin has no variable or the instance is not live.
void Instance::Impl::WriteMember(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= pins.size()) return;
    HostPin& pin = pins[index];
    void* member = pin.info.variable_address;
    if (member == nullptr || !live()) return;
    // Tested before IsOutput, since sample outputs need their buffer address as well. The member
    // receives the pointer, not the samples.
    if (pin.IsSamples()) {
        float* address = pin.buffer;
        std::memcpy(member, &address, sizeof address);
        return;
    }
    if (pin.IsOutput()) return;  // the module owns its outputs' values
    switch (pin.info.datatype) {
    case DT_CHOICE: {
        // The member is 16 bits wide, so a larger index keeps only its low bits: 70000 arrives as
        // 4464.
        const int16_t v = static_cast<int16_t>(pin.integer);
        std::memcpy(member, &v, sizeof v);
        break;
    }
    case DT_BOOLEAN: {
        const uint8_t v = static_cast<uint8_t>(pin.integer != 0);
        std::memcpy(member, &v, sizeof v);
        break;
    }
    case DT_FLOAT32:
        std::memcpy(member, &pin.real, sizeof pin.real);
        break;
    case DT_WORD32: {
        const uint32_t v = static_cast<uint32_t>(pin.integer);
        std::memcpy(member, &v, sizeof v);
        break;
    }
    case DT_STRING: {
        // The module gets a pointer into a string the host owns, or to an empty literal when no
        // text is set, so it does not receive null here.
        const char* text = pin.text != nullptr ? pin.text->c_str() : "";
        std::memcpy(member, &text, sizeof text);
        break;
    }
    default:
        break;
    }
}

// Packs the value into the 32 bits an event can carry. Bad indexes and other datatypes, sample
// pins among them, give 0.
int32_t Instance::Impl::EncodedValue(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= pins.size()) return 0;
    const HostPin& pin = pins[index];
    switch (pin.info.datatype) {
    case DT_CHOICE:
    case DT_BOOLEAN:
    case DT_WORD32:
        return pin.integer;
    case DT_FLOAT32: {
        // The float's bit pattern is copied, not its rounded value: 1.0 becomes 0x3F800000.
        int32_t bits = 0;
        std::memcpy(&bits, &pin.real, sizeof bits);
        return bits;
    }
    case DT_STRING:
        // Only a 32-bit build can carry the text's address in the event.
        return pin.text != nullptr ? static_cast<int32_t>(reinterpret_cast<intptr_t>(pin.text->c_str())) : 0;
    default:
        return 0;
    }
}

// The index is not checked here, so the caller must pass a valid one. The widths read must match
// those WriteMember uses.
float Instance::Impl::MemberAsFloat(int32_t index) const {
    const HostPin& pin = pins[index];
    const void* member = pin.info.variable_address;
    if (member == nullptr || !live()) return 0.0f;
    switch (pin.info.datatype) {
    case DT_FLOAT32: {
        float v;
        std::memcpy(&v, member, sizeof v);
        return v;
    }
    case DT_CHOICE: {
        int16_t v;
        std::memcpy(&v, member, sizeof v);
        return v;
    }
    case DT_BOOLEAN: {
        uint8_t v;
        std::memcpy(&v, member, sizeof v);
        return v;
    }
    case DT_WORD32: {
        uint32_t v;
        std::memcpy(&v, member, sizeof v);
        // A float holds 24 significant bits, so large words are rounded: 16777217 reads as
        // 16777216.
        return static_cast<float>(v);
    }
    default:
        return 0.0f;
    }
}

}  // namespace qvhost
