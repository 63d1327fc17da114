// Delay line: a power-of-two ring buffer written once per sample with the
// input (plus feedback) and read at a static (whole-sample) or modulated
// (interpolated) delay. One process function per combination of pin states;
// ChooseProcess keeps the cheapest correct one installed.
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
    void Resume() override;

private:
    // Signal variants (process.cpp).
    void ProcessOff(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessStatic(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessStaticFeedback(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessConstTime(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessConstTimeFeedback(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessModTime(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessModTimeFeedback(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessModTimeModFeedback(int32_t bufferOffset, int32_t sampleFrames);

    void AllocateBuffer();
    void FreeBuffer();
    void ChooseProcess();
    // Silence on the output, then sleep: the state while switched off or
    // while no buffer could be had.
    void EnterSilence();

    // Pin members, written by the host.
    float* m_audioIn = nullptr;
    float* m_delayTime = nullptr;
    float* m_feedback = nullptr;
    float* m_delayOut = nullptr;
    int16_t m_mode = 0;
    int16_t m_active = 0;
    int16_t m_maxDelay = 0;
    int16_t m_timeMode = 0;

    // Ring buffer: position (w + k) & m_bufferMask holds the input of k
    // samples ago, w being the masked write index of the current sample.
    float* m_buffer = nullptr;
    int32_t m_bufferSize = 0;
    int32_t m_bufferMask = 0;
    int32_t m_writeIndex = 0;  // runs downward, masked before every use
    int16_t m_allocatedMaxDelay = 0;

    float m_timeScale = 0.0f;  // delay in samples per unit of "Delay_Time"
    float m_delayTimeValue = 0.0f;
    float m_feedbackValue = 0.0f;
    int32_t m_timeStreaming = 0;
    int32_t m_feedbackStreaming = 0;

    int32_t m_blockSize = 0;
    int32_t m_silenceCountdown = 0;
};
