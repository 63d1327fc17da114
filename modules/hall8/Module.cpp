/*
 * Describes the pins and brings the processing state to a known start. The constructor fills m_len
 * once, while Open clears positions, filter coefficients and history, derives the cutoff limit
 * from the sample rate, and then installs ProcessReverb and reports the output as streaming.
 */
#include "Module.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "qv_pin_table.h"

namespace {

// The frame's own default, used when a host hands over a rate the filter
// cannot work with.
constexpr float kFallbackSampleRate = 44100.0f;

constexpr QvPinRow kPins[] = {
    {"Input", DR_IN, DT_FSAMPLE, "1", nullptr, 0},
    {"Size", DR_IN, DT_FSAMPLE, "5", nullptr, 0},
    {"Damp", DR_IN, DT_FSAMPLE, "5", nullptr, 0},
    {"Mode", DR_IN, DT_CHOICE, "1", "A=1,B=2", 0},
    {"Output", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
};
constexpr int32_t kPinCount = sizeof kPins / sizeof kPins[0];
constexpr int32_t kOutputPin = 4;

}  // namespace

Module::Module(QVHostCallback callback, void* host_data) : QVModule_base(callback, host_data) {
    std::memcpy(m_len, kLengthsA, sizeof m_len);
}

bool Module::GetPinProperties(int32_t index, QVPinProperties* properties) {
    void* const members[kPinCount] = {&m_input, &m_size, &m_damp, &m_mode, &m_output};
    return QvDescribePin(kPins, members, index, properties);
}

void Module::Open() {
    std::memset(m_pos, 0, sizeof m_pos);

    m_sampleRate = SampleRate();
    // Written as a negated comparison so that NaN, which fails >=, is replaced as well; isfinite
    // catches infinity.
    if (!(m_sampleRate >= 1.0f) || !std::isfinite(m_sampleRate)) m_sampleRate = kFallbackSampleRate;
    m_maxCutoff = static_cast<float>(static_cast<double>(m_sampleRate) * 0.33333334f);

    m_a1 = m_a2 = m_a3 = m_b1 = m_b2 = 0.0f;
    m_x1 = m_x2 = m_y1 = m_y2 = 0.0f;
    // NaN compares unequal to everything, so no cutoff can match this one until a real value is
    // stored.
    m_lowpassCutoff = std::numeric_limits<float>::quiet_NaN();

    SetProcessFunction<&Module::ProcessReverb>();
    QVModule_base::Open();
    Pin(kOutputPin)->TransmitStatus(SampleClock(), PS_STREAMING);
}
