// LevelGrab: publishes the incoming voltage as a float value, sampled at a
// set rate by one of four methods; a still input is published at once.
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

    enum PinIndex { kVolts = 0, kFloat = 1, kMethod = 2, kRate = 3, kPinCount = 4 };
    enum Method { kStart = 0, kEnd = 1, kStartEnd = 2, kAll = 3 };

private:
    // While Volts streams.
    void ProcessStartCapture(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessNothing(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessEndTrack(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessStartEndCapture(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessSum(int32_t bufferOffset, int32_t sampleFrames);
    // After a change while Volts is still: wind down and sleep.
    void ProcessIdleStart(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessIdleEndTrack(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessIdleSum(int32_t bufferOffset, int32_t sampleFrames);

    // Publishes the period's value and schedules the next period.
    void OnPeriodEnd();

    void OnRateChange();
    void OnInputChange();
    void SelectStreamingFunction();
    void SelectIdleFunction();
    void AddSamples(const float* samples, int32_t sampleFrames);
    // Counts the idle countdown down; true once it has run out.
    bool CountDown(int32_t sampleFrames);
    void StopPeriods();

    float*  m_volts = nullptr;
    float   m_float = 0.0f;
    int16_t m_method = kEnd;
    float   m_rateHz = 40.0f;
    int32_t m_count = 0;
    int32_t m_countdown = 0;
    bool    m_idle = true;
    float   m_startValue = 0.0f;
    float   m_endValue = 0.0f;
    float   m_sum = 0.0f;
    int32_t m_period = 44100;
    float   m_sampleRate = 44100.0f;
};
