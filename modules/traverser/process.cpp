// Traverser process functions and the step arithmetic.
//
// Sums are formed in double precision; every stored quantity (step, range,
// span, candidate, new value) is rounded to single precision.
#include <cmath>

#include "Module.h"

namespace {

// Added to |End - Start| to give the span one wrap moves by.
const double kSpanExtra = 0.1f;

// What subtracting `span` from a step larger than it leaves, repeated until
// the rest is no larger than `span`: a value in (0, span] for a positive step,
// [-span, 0) for a negative one. fmod is exact, so wherever every one of those
// subtractions would be exact (any step below 2^29 spans) the result is the
// same to the bit, and it takes constant time however many spans the step
// holds. An infinite step has no remainder; it moves nothing.
double ReducedStep(double step, double span) {
    if (std::isinf(step)) return 0.0;
    const double rest = std::fmod(step, span);
    if (rest == 0.0) return step > 0.0 ? span : -span;
    return rest;
}

// The value after a wrap: moved by the step, then one span back towards the
// other bound. Evaluated left to right as bracketed.
double Wrapped(double value, double step, double range, bool endAboveStart, bool upward) {
    if (endAboveStart) {
        return upward ? ((step - range) - kSpanExtra) + value : ((range + step) + kSpanExtra) + value;
    }
    return upward ? ((range + step) - kSpanExtra) + value : ((step - range) + kSpanExtra) + value;
}

}  // namespace

float Module::Step(float value, float amount, float start, float end) {
    const int32_t mode = m_mode;
    float step = mode == kReverseAtBounds ? amount * m_stepSign : amount;
    const float range = static_cast<float>(static_cast<double>(end) - start);
    const double tolerance = m_tolerance;
    const bool endAboveStart = range > 0.0f;
    const bool upward = step > 0.0f;  // a NaN step counts as downward

    float candidate;
    bool beyond;
    if (endAboveStart) {
        const float span = static_cast<float>(range + kSpanExtra);
        if (upward ? step > span : -step > span) step = static_cast<float>(ReducedStep(step, span));
        candidate = static_cast<float>(static_cast<double>(step) + value);
        beyond = upward ? candidate > end + tolerance : candidate < start - tolerance;
    } else {
        candidate = static_cast<float>(static_cast<double>(step) + value);
        beyond = upward ? candidate > start + tolerance : candidate < end - tolerance;
    }
    if (!beyond) return candidate;

    switch (mode) {
    case kContinuous:
        return candidate;
    case kWrapAtBounds:
        return static_cast<float>(Wrapped(value, step, range, endAboveStart, upward));
    case kReverseAtBounds:
        m_stepSign = -m_stepSign;
        return static_cast<float>(static_cast<double>(value) - step);
    default:
        // Stop at Bounds, and any unknown mode, keeps the value.
        return value;
    }
}

void Module::ProcessStep(int32_t bufferOffset, int32_t sampleFrames) {
    // real-time: one pass; the edge tests compare exactly with 0.0, so any
    // non-zero or NaN sample is high and a NaN previous sample blocks the edge.
    const float* const pulse = m_pulseIn + bufferOffset;
    const float* const amount = m_stepAmount + bufferOffset;
    const float* const start = m_startIn + bufferOffset;
    const float* const end = m_endIn + bufferOffset;
    const float* const reset = m_resetIn + bufferOffset;
    float* const output = m_output + bufferOffset;

    float value = m_value;
    float prevPulse = m_prevPulse;
    float prevReset = m_prevReset;
    for (int32_t i = 0; i < sampleFrames; ++i) {
        const float r = reset[i];
        const float p = pulse[i];
        if (r != 0.0f && prevReset == 0.0f) {
            value = start[i];
        } else if (p != 0.0f && prevPulse == 0.0f) {
            value = Step(value, amount[i], start[i], end[i]);
        }
        output[i] = value;
        prevReset = r;
        prevPulse = p;
    }
    m_value = value;
    m_prevPulse = prevPulse;
    m_prevReset = prevReset;
}

void Module::ProcessCountdown(int32_t bufferOffset, int32_t sampleFrames) {
    // real-time: silence while Off, stepping while On; then count down to sleep.
    if (m_onOff == 0) {
        float* const output = m_output + bufferOffset;
        for (int32_t i = 0; i < sampleFrames; ++i) output[i] = 0.0f;
    } else {
        ProcessStep(bufferOffset, sampleFrames);
    }
    // Stops at 0, so a host that keeps calling cannot make it wrap.
    if (sampleFrames > 0) m_countdown = sampleFrames >= m_countdown ? 0 : m_countdown - sampleFrames;
    if (m_countdown <= 0) RequestSleep();
}
