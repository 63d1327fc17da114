// ChangePulse: outputs a gate pulse (1.0) of two block sizes plus one sample
// whenever its control input changes, optionally also when the input is
// re-sent unchanged (Retrigger). With a non-streaming input the module asks
// to sleep once the pulse is over.
#pragma once

#include <cstdint>

#include "QVModule_base.h"

class Module : public QVModule_base {
public:
    explicit Module(QVHostCallback callback);
    ~Module() override;

    void OnPinChange(QVPin* pin) override;
    void Open() override;
    bool GetModuleInfo(QVModuleInfo* info) override;
    bool GetPinProperties(int32_t index, QVPinProperties* properties) override;

private:
    void FirstRun(int32_t bufferOffset, int32_t sampleFrames);
    void Detect(int32_t bufferOffset, int32_t sampleFrames);
    void DetectUntilIdle(int32_t bufferOffset, int32_t sampleFrames);

    float*  m_cv_in = nullptr;
    float   m_last_cv = 0.0f;       // input value of the last detected change
    float*  m_gate_out = nullptr;
    float   m_pulse_on = 0.0f;      // 1.0 while a pulse started by a change runs
    int32_t m_countdown = 0;        // samples left before sleeping is allowed
    int32_t m_pulse_left = 0;       // further samples of 1.0 to output
    int16_t m_retrigger = 0;        // 0 = No, 1 = Yes
    int32_t m_pulse_length = 256;   // samples after the change sample
    uint8_t m_first_run = 1;
};
