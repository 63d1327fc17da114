#include "Module.h"

#include <cmath>

namespace {

constexpr int32_t kPinMsIn = 0;
constexpr int32_t kPinVoltsOut = 1;

constexpr double kLn2 = 0.693147180559945309417232121458;

// 100 ms sits at 6.666666 V; the output is in tenths of volts (1.0 = 10 V).
constexpr double kVoltsAt100ms = 6.666666;

// A NaN input never counts as a change; -0.0 and 0.0 are the same value.
inline bool Differs(float x, float last) { return !std::isnan(x) && x != last; }

float MsToVolts(float ms) {
    if (ms == 0.0f) return -1.5f;
    return static_cast<float>((std::log(static_cast<double>(ms) * 0.01) / kLn2 + kVoltsAt100ms) * 0.1);
}

const char kAbout[] =
    "ms to Voltage module V1.1\n"
    "Written by the qvmodules project.\n"
    "Questions and reports: the qvmodules project's issue tracker.";

}  // namespace

Module::Module(QVHostCallback callback) : QVModule_base(callback) {}

Module::~Module() = default;

bool Module::GetModuleInfo(QVModuleInfo* info) {
    info->id = "ms to Voltage";
    info->name = "Convert msec to control voltage";
    info->about = kAbout;
    return true;
}

bool Module::GetPinProperties(int32_t index, QVPinProperties* properties) {
    switch (index) {
    case kPinMsIn:
        properties->name = "ms in";
        properties->variable_address = &m_ms_in;
        properties->direction = DR_IN;
        properties->datatype = DT_FSAMPLE;
        properties->default_value = "0";
        properties->datatype_extra = "1000,0,1000,0";
        return true;
    case kPinVoltsOut:
        properties->name = "Volts out";
        properties->variable_address = &m_volts_out;
        properties->direction = DR_OUT;
        properties->datatype = DT_FSAMPLE;
        properties->default_value = "0";
        return true;
    default:
        return false;
    }
}

void Module::Open() {
    m_process_function = static_cast<ProcessFunction>(&Module::Convert);
    QVModule_base::Open();
    // A fresh reference: the first run converts unless its input is exactly
    // -1.0, whose conversion is NaN, the output's starting value, anyway.
    m_last_input = -1.0f;
}

void Module::OnPinChange(QVPin*) {
    const int32_t status = Pin(kPinMsIn)->m_status;
    Pin(kPinVoltsOut)->TransmitStatus(SampleClock(), status);
    if (status < PS_STREAMING) {
        m_countdown = BlockSize();
        m_process_function = static_cast<ProcessFunction>(&Module::ConvertUntilIdle);
    } else {
        m_process_function = static_cast<ProcessFunction>(&Module::Convert);
    }
}

// real-time: one look at the input per run, then a constant fill.
void Module::Convert(int32_t bufferOffset, int32_t sampleFrames) {
    if (!m_ms_in || !m_volts_out) return;  // the host has given no buffers
    const float x = m_ms_in[bufferOffset];
    if (Differs(x, m_last_input)) {
        m_last_output = MsToVolts(x);
        m_last_input = x;
    }
    const float value = m_last_output;
    float* out = m_volts_out + bufferOffset;
    for (int32_t i = 0; i < sampleFrames; ++i) out[i] = value;
}

// real-time: Convert plus the countdown; the sleep request repeats on every
// call once it has run out and nothing is queued.
void Module::ConvertUntilIdle(int32_t bufferOffset, int32_t sampleFrames) {
    Convert(bufferOffset, sampleFrames);
    // Stops at 0 so a host that keeps calling cannot wrap it around.
    m_countdown = m_countdown > sampleFrames ? m_countdown - sampleFrames : 0;
    if (m_countdown == 0 && EventsEmpty()) RequestSleep();
}
