#include "Module.h"

#include <cstdint>
#include <limits>

#include "qv_pin_table.h"

namespace {

const QvPinRow kPins[Module::kPinCount] = {
    {"Volts", DR_IN, DT_FSAMPLE, nullptr, nullptr, IO_HOST_HINT_20000},
    {"Float", DR_OUT, DT_FLOAT32, nullptr, nullptr, IO_HOST_HINT_20000},
    {"Sampling Method", DR_PARAMETER, DT_CHOICE, "1", "Start,End,Start/End,All", IO_HOST_HINT_20000},
    {"Sampling Rate (Hz)", DR_PARAMETER, DT_FLOAT32, "40", nullptr, IO_HOST_HINT_20000},
};

const float kMinRateHz = 0.0001f;
const float kMaxRateHz = 500.0f;
// A rate above the maximum falls back to this, not to the maximum.
const float kFallbackRateHz = 100.0f;

// Samples as a period length: at least 1, so a period never ends at the
// clock it starts from, and at most the largest count, so a stamp stays
// ahead of the clock. NaN counts as too short.
int32_t PeriodSamples(double samples) {
    const int32_t largest = std::numeric_limits<int32_t>::max();
    if (!(samples >= 1.0)) return 1;
    if (samples >= static_cast<double>(largest)) return largest;
    return static_cast<int32_t>(samples);
}

}  // namespace

Module::Module(QVHostCallback callback, void* host_data) : QVModule_base(callback, host_data) {}

Module::~Module() = default;

bool Module::GetPinProperties(int32_t index, QVPinProperties* properties) {
    void* const members[kPinCount] = {&m_volts, &m_float, &m_method, &m_rateHz};
    return QvDescribePin(kPins, members, index, properties);
}

void Module::Open() {
    SetProcessFunction<&Module::ProcessEndTrack>();
    QVModule_base::Open();
    m_float = 0.0f;
    m_countdown = 0;
    m_idle = true;
    m_sampleRate = SampleRate();
    m_startValue = 0.0f;
    m_endValue = 0.0f;
    m_sum = 0.0f;
    m_count = 0;
    m_period = PeriodSamples(m_sampleRate);
}

void Module::OnPinChange(QVPin* pin) {
    switch (pin->m_index) {
    case kRate:
        OnRateChange();
        break;
    case kVolts:
    case kMethod:
        OnInputChange();
        break;
    default:
        break;
    }
}

void Module::OnRateChange() {
    if (!(m_rateHz >= kMinRateHz)) m_rateHz = kMinRateHz;
    if (m_rateHz > kMaxRateHz) m_rateHz = kFallbackRateHz;
    // Takes effect when the next period is scheduled.
    m_period = PeriodSamples(static_cast<double>(m_sampleRate) / m_rateHz);
}

void Module::OnInputChange() {
    m_sum = 0.0f;
    m_count = 0;
    QVPin* const volts = Pin(kVolts);
    if (volts->m_status != PS_STREAMING) {
        m_float = static_cast<float>(static_cast<double>(volts->ValueAtClock()) * 10.0);
        Pin(kFloat)->TransmitStatus(SampleClock(), PS_ONE_CHANGE);
        m_countdown = BlockSize();
        SelectIdleFunction();
        return;
    }
    SelectStreamingFunction();
    if (m_idle) {
        // The first period lasts one block.
        const uint32_t now = SampleClock();
        const int32_t block = BlockSize();
        AddEvent<&Module::OnPeriodEnd>(now + static_cast<uint32_t>(block > 0 ? block : 1));
        Pin(kFloat)->TransmitStatus(now, PS_ONE_CHANGE);
    }
    m_idle = false;
}

void Module::SelectStreamingFunction() {
    switch (m_method) {
    case kStart:
        SetProcessFunction<&Module::ProcessStartCapture>();
        break;
    case kEnd:
        SetProcessFunction<&Module::ProcessEndTrack>();
        break;
    case kStartEnd:
        SetProcessFunction<&Module::ProcessStartEndCapture>();
        break;
    case kAll:
        SetProcessFunction<&Module::ProcessSum>();
        break;
    default:
        // A method outside the list publishes nothing.
        SetProcessFunction<&Module::ProcessNothing>();
        break;
    }
}

void Module::SelectIdleFunction() {
    switch (m_method) {
    case kEnd:
    case kStartEnd:
        SetProcessFunction<&Module::ProcessIdleEndTrack>();
        break;
    case kAll:
        SetProcessFunction<&Module::ProcessIdleSum>();
        break;
    default:
        // Start, and a method outside the list, has nothing to track.
        SetProcessFunction<&Module::ProcessIdleStart>();
        break;
    }
}

void Module::OnPeriodEnd() {
    // Re-arming a capture is for a streaming input only: a period still
    // pending after the input went still must leave the idle function in
    // place, or the module would never sleep again.
    const bool streaming = Pin(kVolts)->m_status == PS_STREAMING;
    switch (m_method) {
    case kStart:
        m_float = static_cast<float>(static_cast<double>(m_startValue) * 10.0);
        if (streaming) SetProcessFunction<&Module::ProcessStartCapture>();
        break;
    case kEnd:
        m_float = static_cast<float>(static_cast<double>(m_endValue) * 10.0);
        break;
    case kStartEnd:
        m_float = static_cast<float>((static_cast<double>(m_endValue) + m_startValue) * 5.0);
        if (streaming) SetProcessFunction<&Module::ProcessStartEndCapture>();
        break;
    case kAll:
        if (m_count != 0) m_float = static_cast<float>(static_cast<double>(m_sum) * 10.0 / m_count);
        break;
    default:
        break;
    }
    const uint32_t now = SampleClock();
    Pin(kFloat)->TransmitStatus(now, PS_ONE_CHANGE);
    m_count = 0;
    m_sum = 0.0f;
    if (m_idle) {
        RequestSleep();
        return;
    }
    AddEvent<&Module::OnPeriodEnd>(now + static_cast<uint32_t>(m_period));
}
