// TapeDeck: records one or two audio inputs into a 16- or 24-bit PCM WAV file
// under a gate and a Record/Stop control.
#pragma once

#include <cstdint>
#include <memory>

#include "QVModule_base.h"
#include "WaveFile.h"

class Module : public QVModule_base {
public:
    Module(QVHostCallback callback, void* host_data);
    ~Module() override;

    void OnPinChange(QVPin* pin) override;
    void Open() override;
    void Close() override;
    bool GetPinProperties(int32_t index, QVPinProperties* properties) override;

    // Recorded frames are collected in blocks of this many and written at once.
    static constexpr int32_t kBlockFrames = 1024;

private:
    void ProcessRecord(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessPaused(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessGateWatch(int32_t bufferOffset, int32_t sampleFrames);

    void FinishRecording();
    void SelectProcess();
    void InstallPause();

    float*       m_gate = nullptr;
    float*       m_inputL = nullptr;
    float*       m_inputR = nullptr;
    int16_t      m_recordStop = 0;
    const char*  m_fileNameText = nullptr;
    int16_t      m_fileFormat = 0;

    int16_t      m_bitsPerSample = 16;
    int16_t      m_channels = 2;
    int32_t      m_sampleRateHz = 44100;
    char         m_fileName[WaveFile::kMaxPathBytes] = {};
    std::unique_ptr<WaveFile> m_writer;
    std::unique_ptr<float[]>  m_bufferL;
    std::unique_ptr<float[]>  m_bufferR;
    int32_t      m_fill = 0;
    // Only a streaming gate is scanned; any other holds one value per call.
    bool         m_gateStreams = false;
    // Record is chosen and the gate streams: a pause watches the gate for its
    // next rise instead of sleeping, since no status event would wake it.
    bool         m_watchGate = false;
};
