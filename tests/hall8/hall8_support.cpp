/*
 * Runs the plug-in on signals that are functions of the clock and predicts its output with a
 * reference model. MakeInstance hands the Signals functions to the host as sources, and Replay
 * later evaluates the same functions along the process calls the instance recorded. Both must
 * therefore get the same signals and sample rate. SameSamples then compares the two results bit
 * for bit.
 */
#include "hall8_support.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "qvtest.h"
#include "reverb_model.h"

namespace hall8 {

std::shared_ptr<qvhost::Plugin> Plugin() {
    // Loaded on first use and kept for the whole run, so all tests share one copy.
    static std::shared_ptr<qvhost::Plugin> plugin = qvtest::LoadPlugin("hall8");
    return plugin;
}

std::unique_ptr<qvhost::Instance> MakeInstance(const Signals& signals, float sample_rate,
                                               int32_t block_size,
                                               std::shared_ptr<qvhost::Plugin> plugin) {
    using qvhost::PinValue;
    using qvhost::Source;
    qvhost::InstanceOptions options;
    options.sample_rate = sample_rate;
    options.block_size = block_size;
    options.initial[kInput] = PinValue::Samples(Source::Generator(signals.input));
    options.initial[kSize] = PinValue::Samples(Source::Generator(signals.size));
    options.initial[kDamp] = PinValue::Samples(Source::Generator(signals.damp));
    // Mode is read once, at clock 0. A test that changes it later must schedule the change and
    // have signals.mode agree, because Replay asks for the mode at every call.
    options.initial[kMode] = PinValue::Choice(signals.mode(0));
    return qvtest::CreateInstance(plugin ? plugin : Plugin(), options);
}

std::unique_ptr<qvhost::Instance> MakeConstant(float input, float size, float damp, int32_t mode,
                                               float sample_rate, int32_t block_size) {
    Signals s;
    // Captured by value, because the sources outlive this function's arguments.
    s.input = [input](uint32_t) { return input; };
    s.size = [size](uint32_t) { return size; };
    s.damp = [damp](uint32_t) { return damp; };
    s.mode = [mode](uint32_t) { return mode; };
    return MakeInstance(s, sample_rate, block_size);
}

std::vector<float> Replay(const qvhost::Instance& instance, const Signals& signals,
                          float sample_rate) {
    ReverbModel model(sample_rate);
    // Never cleared between calls, so the model finds whatever earlier calls left at the same
    // offset.
    std::vector<float> buffer(static_cast<size_t>(instance.block_size()), 0.0f);
    std::vector<float> in;
    std::vector<float> result;
    for (const qvhost::ProcessCall& call : instance.process_calls()) {
        in.resize(static_cast<size_t>(call.frames));
        for (int32_t n = 0; n < call.frames; ++n) in[n] = signals.input(call.clock + n);
        float* out = buffer.data() + call.offset;
        // Input varies per sample, but size, damp and mode are taken once, at the call's first
        // sample.
        model.Call(in.data(), out, call.frames, signals.size(call.clock), signals.damp(call.clock),
                   signals.mode(call.clock));
        // Results are placed by absolute clock: 32 frames at clock 64 grow the vector to 96, and
        // gaps stay zero.
        if (result.size() < call.clock + static_cast<size_t>(call.frames)) {
            result.resize(call.clock + static_cast<size_t>(call.frames), 0.0f);
        }
        std::memcpy(&result[call.clock], out, sizeof(float) * static_cast<size_t>(call.frames));
    }
    return result;
}

::testing::AssertionResult SameSamples(const std::vector<float>& actual,
                                       const std::vector<float>& expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " samples, expected " << expected.size();
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        // Comparing bytes tells 0.0 from -0.0 and accepts identical NaNs, unlike ==.
        if (std::memcmp(&actual[i], &expected[i], sizeof(float)) != 0) {
            std::ostringstream text;
            // Nine digits are enough to tell any two floats apart.
            text.precision(9);
            text << "first difference at sample " << i << ": " << actual[i] << ", expected "
                 << expected[i];
            return ::testing::AssertionFailure() << text.str();
        }
    }
    return ::testing::AssertionSuccess();
}

int64_t FirstNonZero(const std::vector<float>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f) return static_cast<int64_t>(i);
    }
    // Silence, or an empty vector, gives -1, hence the signed result.
    return -1;
}

long double HandA1(long double cutoff, long double sample_rate) {
    // At a quarter of the sample rate the tangent is about 1, so c is about 1 and the result about
    // 1/3.
    const long double c = 1.0L / std::tan(cutoff * 3.14159L / sample_rate);
    return 1.0L / (c * c + c + 1.0L);
}

}  // namespace hall8
