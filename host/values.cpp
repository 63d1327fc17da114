// Pin values, input sources and scheduled changes.
#include "qvhost.h"

namespace qvhost {

// Builds what a run feeds to the pins: sources that yield samples, pin values of one kind each,
// and changes that tie a value or a bare status to a clock and a pin. The Source and PinValue
// factories set a kind tag together with the field that belongs to it, and Source::At switches on
// that tag to work out a single sample.
Source Source::Constant(float value, int32_t status) {
    Source s;
    s.kind = Kind::kConstant;
    s.constant = value;
    s.status = status;
    return s;
}

Source Source::Generator(std::function<float(uint32_t)> f, int32_t status) {
    Source s;
    s.kind = Kind::kGenerator;
    s.generator = std::move(f);
    s.status = status;
    return s;
}

Source Source::Buffer(std::vector<float> samples, int32_t status) {
    Source s;
    s.kind = Kind::kBuffer;
    s.samples = std::move(samples);
    s.status = status;
    return s;
}

Source Source::Blocks(std::function<void(uint32_t, uint32_t, float*)> fill, int32_t status) {
    Source s;
    s.kind = Kind::kBlocks;
    s.blocks = std::move(fill);
    s.status = status;
    return s;
}

float Source::At(uint32_t clock, uint32_t since) const {
    switch (kind) {
    case Kind::kConstant:
        return constant;
    case Kind::kGenerator:
        // A generator receives the absolute clock, not the distance from since.
        return generator ? generator(clock) : 0.0f;
    case Kind::kBuffer: {
        if (samples.empty()) return 0.0f;
        // Unsigned subtraction keeps the distance right when the clock wraps. With since = 100 and
        // three samples, clock 102 reads index 2, while clock 103 gives 3, past the end, so the
        // last sample holds.
        uint32_t i = clock - since;
        return i < samples.size() ? samples[i] : samples.back();
    }
    case Kind::kBlocks: {
        float v = 0.0f;
        if (blocks) blocks(clock, 1, &v);
        return v;
    }
    }
    return 0.0f;
}

PinValue PinValue::Choice(int32_t index) {
    PinValue v;
    v.kind = Kind::kChoice;
    v.integer = index;
    return v;
}

PinValue PinValue::Bool(bool on) {
    PinValue v;
    v.kind = Kind::kBool;
    v.integer = on ? 1 : 0;
    return v;
}

PinValue PinValue::Float(float value) {
    PinValue v;
    v.kind = Kind::kFloat;
    v.real = value;
    return v;
}

PinValue PinValue::Word(uint32_t bits) {
    PinValue v;
    v.kind = Kind::kWord;
    // The bit pattern is kept: 0xFFFFFFFF is stored as -1.
    v.integer = static_cast<int32_t>(bits);
    return v;
}

PinValue PinValue::Text(std::string text) {
    PinValue v;
    v.kind = Kind::kText;
    v.text = std::move(text);
    return v;
}

PinValue PinValue::Samples(Source source) {
    PinValue v;
    v.kind = Kind::kSource;
    v.source = std::move(source);
    return v;
}

PinChange PinChange::Value(uint32_t clock, int32_t pin, PinValue value, int32_t status) {
    PinChange c;
    c.clock = clock;
    c.pin = pin;
    c.value = std::move(value);
    c.status = status;
    return c;
}

PinChange PinChange::Status(uint32_t clock, int32_t pin, int32_t status) {
    PinChange c;
    c.clock = clock;
    c.pin = pin;
    // Schedule and EventFor assign nothing when this is set, so the pin keeps its value and just
    // the status event goes out.
    c.status_only = true;
    c.status = status;
    return c;
}

}  // namespace qvhost
