/*
 * Describes the pins and chooses the process function for the stepping value. Open starts with
 * ProcessStep; after that each pin change derives an output status from the inputs, sends it on,
 * and installs ProcessStep for streaming or ProcessCountdown otherwise. Changing Mode or Off/On
 * also restarts m_value at 0.
 */
#include "Module.h"

#include "qv_pin_table.h"

namespace {

const QvPinRow kPins[Module::kPinCount] = {
    {"Pulse In", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Step Amount", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Start", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"End", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Reset", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Mode", DR_IN, DT_CHOICE, "0", "Continuous,Stop at Bounds,Wrap at Bounds,Reverse at Bounds", 0},
    {"Off/On", DR_IN, DT_CHOICE, "1", "Off,On", 0},
    {"Output", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {"Tolerance for \"equal\"", DR_PARAMETER, DT_FLOAT32, "0.000001", nullptr, 0},
};

}  // namespace

Module::Module(QVHostCallback callback, void* host_data) : QVModule_base(callback, host_data) {}

Module::~Module() = default;

bool Module::GetPinProperties(int32_t index, QVPinProperties* properties) {
    // The order must match kPins and PinIndex, since one index selects both the row and the
    // member.
    void* const members[kPinCount] = {&m_pulseIn, &m_stepAmount, &m_startIn, &m_endIn, &m_resetIn,
                                      &m_mode,    &m_onOff,      &m_output,  &m_tolerance};
    return QvDescribePin(kPins, members, index, properties);
}

void Module::Open() {
    QVModule_base::Open();
    SetProcessFunction<&Module::ProcessStep>();
}

void Module::OnPinChange(QVPin* pin) {
    int32_t status = PS_STATIC;
    for (int32_t i = kPulseIn; i <= kOnOff; ++i) {
        if (Pin(i)->m_status > status) status = Pin(i)->m_status;
    }

    if (pin->m_index == kMode) {
        m_value = 0.0f;
        // Step applies m_stepSign in this mode alone, so a direction left from earlier bounces is
        // cleared on entry.
        if (m_mode == kReverseAtBounds) m_stepSign = 1.0f;
    } else if (pin->m_index == kOnOff) {
        m_value = 0.0f;
    }
    // Off holds whatever else changes: only the countdown writes silence, and
    // ProcessStep would bring the stepping output back.
    if (m_onOff == 0) status = PS_ONE_CHANGE;

    Pin(kOutput)->TransmitStatus(SampleClock(), status);
    if (status < PS_STREAMING) {
        // One full block is still written before sleep: at a block size of 96, calls of 64 and 32
        // frames bring it to 0.
        m_countdown = BlockSize();
        SetProcessFunction<&Module::ProcessCountdown>();
    } else {
        SetProcessFunction<&Module::ProcessStep>();
    }
}
