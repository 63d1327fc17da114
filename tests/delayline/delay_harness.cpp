/*
 * Builds delay instances from a Patch, renders them to sample vectors, and supplies test signals
 * and an exact comparison. Output goes through Make, which turns the patch into initial pin
 * values, and then runs the instance for the wanted length. The instance lives just for that call,
 * whereas the default plug-in is shared by its users.
 */
#include "delay_harness.h"

#include <cstring>
#include <sstream>

#include "qvtest.h"

namespace delaytest {

std::shared_ptr<qvhost::Plugin> DelayPlugin() {
    // Loaded on the first call and held until the process exits. A failed load is held as well, so
    // later calls return the same null.
    static std::shared_ptr<qvhost::Plugin> plugin = qvtest::LoadPlugin("delayline");
    return plugin;
}

std::unique_ptr<qvhost::Instance> Make(const Patch& patch) {
    qvhost::InstanceOptions options;
    options.sample_rate = patch.sampleRate;
    options.block_size = patch.blockSize;
    options.initial_status_events = patch.initialStatusEvents;
    options.initial[kAudioIn] = qvhost::PinValue::Samples(patch.audio);
    options.initial[kDelayTime] = qvhost::PinValue::Samples(patch.time);
    options.initial[kFeedback] = qvhost::PinValue::Samples(patch.feedback);
    options.initial[kMode] = qvhost::PinValue::Choice(patch.mode);
    options.initial[kActive] = qvhost::PinValue::Choice(patch.active);
    options.initial[kMaxDelay] = qvhost::PinValue::Choice(patch.maxDelay);
    options.initial[kTimeMode] = qvhost::PinValue::Choice(patch.timeMode);
    return qvtest::CreateInstance(patch.plugin ? patch.plugin : DelayPlugin(), options);
}

std::vector<float> Output(const Patch& patch, size_t length) {
    auto instance = Make(patch);
    // Without an instance the result is empty, so a comparison with a non-empty expectation fails
    // on its length.
    if (instance == nullptr) return {};
    instance->RunFor(static_cast<uint32_t>(length));
    return instance->Output(kDelayOut);
}

std::vector<float> Impulse(size_t length, size_t at, float value) {
    std::vector<float> v(length, 0.0f);
    if (at < length) v[at] = value;
    return v;
}

std::vector<float> Noise(size_t length, uint32_t seed, float low, float high) {
    std::vector<float> v(length);
    uint32_t state = seed * 2654435761u + 1u;
    for (float& x : v) {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, and the division by 2^24 gives a
        // fraction from 0 up to but not including 1. A shifted value of 8388608 gives 0.5, the
        // midpoint of low and high.
        x = low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
    }
    return v;
}

testing::AssertionResult SameBits(const std::vector<float>& actual,
                                  const std::vector<float>& expected) {
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure()
               << "length " << actual.size() << ", expected " << expected.size();
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        // Comparing bytes tells -0.0 from 0.0 and accepts a NaN with the same bits; the ==
        // operator would judge both cases the other way.
        if (std::memcmp(&actual[i], &expected[i], sizeof(float)) != 0) {
            std::ostringstream text;
            text.precision(9);
            text << "sample " << i << ": " << actual[i] << ", expected " << expected[i];
            return testing::AssertionFailure() << text.str();
        }
    }
    return testing::AssertionSuccess();
}

std::vector<bool> CallStarts(const qvhost::Instance& instance, size_t length) {
    std::vector<bool> starts(length, false);
    for (const qvhost::ProcessCall& call : instance.process_calls()) {
        if (call.clock < length) starts[call.clock] = true;
    }
    // Sample 0 counts as a start even when no recorded call has clock 0.
    if (length > 0) starts[0] = true;
    return starts;
}

}  // namespace delaytest
