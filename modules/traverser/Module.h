// Traverser: a value that moves by Step Amount on every pulse between the
// Start and End bounds, with four behaviours at the bounds.
#pragma once

#include <cstdint>

#include "QVModule_base.h"

class Module : public QVModule_base {
public:
    Module(QVHostCallback callback, void* host_data);
    ~Module() override;

    void OnPinChange(QVPin* pin) override;
    void Open() override;
    bool GetPinProperties(int32_t index, QVPinProperties* properties) override;

    enum PinIndex {
        kPulseIn = 0,
        kStepAmount = 1,
        kStart = 2,
        kEnd = 3,
        kReset = 4,
        kMode = 5,
        kOnOff = 6,
        kOutput = 7,
        kTolerance = 8,
        kPinCount = 9
    };
    enum Mode { kContinuous = 0, kStopAtBounds = 1, kWrapAtBounds = 2, kReverseAtBounds = 3 };

private:
    void ProcessStep(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessCountdown(int32_t bufferOffset, int32_t sampleFrames);

    // One pulse: `value` moved by `amount` within the bounds `start`/`end`.
    float Step(float value, float amount, float start, float end);

    float* m_pulseIn = nullptr;
    float* m_stepAmount = nullptr;
    float* m_startIn = nullptr;
    float* m_endIn = nullptr;
    float* m_resetIn = nullptr;
    float* m_output = nullptr;

    int16_t m_mode = kContinuous;
    int16_t m_onOff = 1;
    float   m_tolerance = 0.000001f;
    float   m_value = 0.0f;
    float   m_stepSign = 1.0f;
    float   m_prevPulse = 0.0f;
    float   m_prevReset = 0.0f;
    int32_t m_countdown = 0;
};
