// LevelGrab process functions. Each keeps what its method needs of the
// period's input; OnPeriodEnd publishes it.
#include <limits>

#include "Module.h"

void Module::AddSamples(const float* samples, int32_t sampleFrames) {
    // real-time: one single-precision addition per sample.
    float sum = m_sum;
    for (int32_t i = 0; i < sampleFrames; ++i) sum += samples[i];
    m_sum = sum;
    if (sampleFrames <= 0) return;
    // Stops at the largest count, should a host never end the period.
    const int32_t room = std::numeric_limits<int32_t>::max() - m_count;
    m_count = sampleFrames > room ? std::numeric_limits<int32_t>::max() : m_count + sampleFrames;
}

bool Module::CountDown(int32_t sampleFrames) {
    // Stops at 0, so a host that keeps calling cannot make it wrap.
    if (sampleFrames > 0) m_countdown = sampleFrames >= m_countdown ? 0 : m_countdown - sampleFrames;
    return m_countdown <= 0;
}

void Module::StopPeriods() {
    m_idle = true;
    RequestSleep();
}

void Module::ProcessStartCapture(int32_t bufferOffset, int32_t sampleFrames) {
    // real-time: one load, then nothing until the period ends.
    if (sampleFrames <= 0) return;
    m_startValue = m_volts[bufferOffset];
    SetProcessFunction<&Module::ProcessNothing>();
}

void Module::ProcessNothing(int32_t, int32_t) {}

void Module::ProcessEndTrack(int32_t bufferOffset, int32_t sampleFrames) {
    // real-time: one load per call.
    if (sampleFrames <= 0) return;
    m_endValue = m_volts[bufferOffset + sampleFrames - 1];
}

void Module::ProcessStartEndCapture(int32_t bufferOffset, int32_t sampleFrames) {
    // real-time: two loads, then only the end is tracked.
    if (sampleFrames <= 0) return;
    m_startValue = m_volts[bufferOffset];
    m_endValue = m_volts[bufferOffset + sampleFrames - 1];
    SetProcessFunction<&Module::ProcessEndTrack>();
}

void Module::ProcessSum(int32_t bufferOffset, int32_t sampleFrames) {
    // real-time: summing only.
    AddSamples(m_volts + bufferOffset, sampleFrames);
}

void Module::ProcessIdleStart(int32_t, int32_t) {
    // real-time: nothing to track for Start; stop at once.
    StopPeriods();
}

void Module::ProcessIdleEndTrack(int32_t bufferOffset, int32_t sampleFrames) {
    // real-time: one load per call and the countdown.
    if (sampleFrames > 0) m_endValue = m_volts[bufferOffset + sampleFrames - 1];
    if (CountDown(sampleFrames)) StopPeriods();
}

void Module::ProcessIdleSum(int32_t bufferOffset, int32_t sampleFrames) {
    // real-time: summing and the countdown.
    AddSamples(m_volts + bufferOffset, sampleFrames);
    if (CountDown(sampleFrames)) StopPeriods();
}
