#include "Module.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int32_t kPinCvIn = 0;
constexpr int32_t kPinGate = 1;
constexpr int32_t kPinRetrigger = 2;

// A NaN input never counts as a change; -0.0 and 0.0 are the same value.
inline bool Differs(float x, float last) { return !std::isnan(x) && x != last; }

const char kAbout[] =
    "ChangePulse module V1.2\n"
    "Written by the qvmodules project.\n"
    "Questions and reports: the qvmodules project's issue tracker.\n"
    "\n"
    "Monitors an input control voltage and outputs a gate pulse whenever the input changes.\n"
    "\n"
    "CV In: the control voltage to be monitored.\n"
    "Gate: a momentary positive signal (10 V) when a change is detected, otherwise 0.\n"
    "Retrigger:\n"
    "  Yes - another pulse when the input is retriggered, even if its voltage has not changed.\n"
    "  No - a pulse only when the input voltage changes.";

}  // namespace

Module::Module(QVHostCallback callback) : QVModule_base(callback) {
    m_process_function = static_cast<ProcessFunction>(&Module::FirstRun);
}

Module::~Module() = default;

bool Module::GetModuleInfo(QVModuleInfo* info) {
    info->id = "ChangePulse";
    info->name = "ostrel ChangePulse";
    info->about = kAbout;
    return true;
}

bool Module::GetPinProperties(int32_t index, QVPinProperties* properties) {
    switch (index) {
    case kPinCvIn:
        properties->name = "CV In";
        properties->variable_address = &m_cv_in;
        properties->direction = DR_IN;
        properties->datatype = DT_FSAMPLE;
        properties->flags = IO_HOST_HINT_200;
        return true;
    case kPinGate:
        properties->name = "Gate";
        properties->variable_address = &m_gate_out;
        properties->direction = DR_OUT;
        properties->datatype = DT_FSAMPLE;
        return true;
    case kPinRetrigger:
        properties->name = "Retrigger";
        properties->variable_address = &m_retrigger;
        properties->direction = DR_PARAMETER;
        properties->datatype = DT_CHOICE;
        properties->default_value = "0";
        properties->datatype_extra = "No,Yes";
        return true;
    default:
        return false;
    }
}

void Module::Open() {
    QVModule_base::Open();
    // Twice the block size, kept within range for absurd block sizes.
    m_pulse_length = static_cast<int32_t>(std::clamp<int64_t>(
        2 * static_cast<int64_t>(BlockSize()), 0, std::numeric_limits<int32_t>::max()));
}

void Module::OnPinChange(QVPin* pin) {
    if (pin->m_index == kPinCvIn && m_retrigger != 0 && m_first_run == 0) {
        m_pulse_left = m_pulse_length;  // a retrigger; m_pulse_on stays as it is
    }
    const int32_t status = Pin(kPinCvIn)->m_status == PS_STREAMING ? PS_STREAMING : PS_ONE_CHANGE;
    Pin(kPinGate)->TransmitStatus(SampleClock(), status);
    if (m_first_run) return;  // FirstRun stays installed until it has run
    if (status == PS_ONE_CHANGE) {
        m_countdown = BlockSize();
        m_process_function = static_cast<ProcessFunction>(&Module::DetectUntilIdle);
    } else {
        m_process_function = static_cast<ProcessFunction>(&Module::Detect);
    }
}

// real-time: takes the start-up value as reference, so it never pulses.
void Module::FirstRun(int32_t bufferOffset, int32_t) {
    if (!m_cv_in || !m_gate_out) return;  // the host has given no buffers
    m_last_cv = m_cv_in[bufferOffset];
    m_gate_out[bufferOffset] = 0.0f;
    // A streaming input keeps being watched; only a still one may sleep.
    if (Pin(kPinCvIn)->m_status == PS_STREAMING) {
        m_process_function = static_cast<ProcessFunction>(&Module::Detect);
    } else {
        m_process_function = static_cast<ProcessFunction>(&Module::DetectUntilIdle);
    }
    m_first_run = 0;
}

// real-time: one comparison per sample; the end of a pulse is reported at
// the sample where the output falls back to 0.
void Module::Detect(int32_t bufferOffset, int32_t sampleFrames) {
    const float* in = m_cv_in + bufferOffset;
    float* out = m_gate_out + bufferOffset;
    const int32_t pulse_length = m_pulse_length;
    float last = m_last_cv;
    float pulse_on = m_pulse_on;
    int32_t pulse_left = m_pulse_left;
    for (int32_t i = 0; i < sampleFrames; ++i) {
        const float x = in[i];
        if (Differs(x, last)) {
            pulse_left = pulse_length;
            last = x;
            pulse_on = 1.0f;
            out[i] = 1.0f;
        } else if (pulse_left > 0) {
            --pulse_left;
            out[i] = 1.0f;
        } else if (pulse_on == 1.0f) {
            Pin(kPinGate)->TransmitStatus(SampleClock() + static_cast<uint32_t>(i), PS_ONE_CHANGE);
            pulse_on = 0.0f;
            out[i] = 0.0f;
        } else {
            out[i] = 0.0f;
        }
    }
    m_last_cv = last;
    m_pulse_on = pulse_on;
    m_pulse_left = pulse_left;
}

// real-time: Detect plus the countdown; the sleep request repeats on every
// call while the countdown has run out, nothing is queued and the run
// started with the gate low.
void Module::DetectUntilIdle(int32_t bufferOffset, int32_t sampleFrames) {
    Detect(bufferOffset, sampleFrames);
    // Stops at 0 so a host that keeps calling cannot wrap it around.
    m_countdown = m_countdown > sampleFrames ? m_countdown - sampleFrames : 0;
    if (m_countdown == 0 && EventsEmpty() && m_gate_out[bufferOffset] == 0.0f) RequestSleep();
}
