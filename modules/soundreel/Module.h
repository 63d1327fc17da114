// SoundReel: streams a 16-bit PCM WAV file from disk and plays it under a gate
// (level or trigger), with rewind, jumps to a file position, start and end
// bounds, 1 V/octave pitch, forward or reverse play and repeat.
//
// The file is never held whole: a window of up to 1023 frames per channel is
// refilled from the file whenever the play position leaves it.
#pragma once

#include <cstdint>

#include "QVModule_base.h"

class WaveFile;

class Module : public QVModule_base {
public:
    Module(QVHostCallback callback, void* host_data);
    ~Module() override;

    void OnPinChange(QVPin* pin) override;
    void Open() override;
    bool GetPinProperties(int32_t index, QVPinProperties* properties) override;

    // Process functions, one per Gate Mode × Repeat combination.
    void ProcessTriggerOnce(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessTriggerLoop(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessGateOnce(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessGateLoop(int32_t bufferOffset, int32_t sampleFrames);
    // Runs the selected one and puts the module to sleep after a block of silence.
    void ProcessSilenceWatch(int32_t bufferOffset, int32_t sampleFrames);

    static constexpr int kWindowSlots = 1024;
    static constexpr int kRefillFrames = 1023;
    static constexpr int kPitchEntries = 513;
    static constexpr int kFileNameBytes = 300;

    // Pin indices the module acts on.
    static constexpr int32_t kFilePin = 2;
    static constexpr int32_t kDirectionPin = 7;
    static constexpr int32_t kLastInputPin = 8;
    static constexpr int32_t kFirstOutputPin = 9;
    static constexpr int32_t kLastOutputPin = 11;
    // The sample inputs the transport reads: Gate, Rewind, File Pos, Start
    // Adj, End Adj, Pitch.
    static constexpr int kControlCount = 6;
    static constexpr int32_t kControlPins[kControlCount] = {0, 1, 3, 4, 5, 6};

private:
    // Transport variant fixed for one process call; the choice pins change
    // only between calls, so each combination gets its own sample loop.
    template <bool kTrigger, bool kLoop, bool kReverse, bool kFilePosRewind>
    void Transport(int32_t bufferOffset, int32_t sampleFrames);
    template <bool kTrigger, bool kLoop>
    void RunTransport(int32_t bufferOffset, int32_t sampleFrames);
    template <bool kLoop, bool kReverse>
    int32_t PlayRun(int32_t from, int32_t until, double& position, double start, double end,
                    double wrapTarget, float* outL, float* outR, float* filePosOut);
    void RunSelected(int32_t bufferOffset, int32_t sampleFrames);
    void InstallSelected();
    void ReportOutputs(int32_t status);

    void LoadFile(bool clearTrigger);
    void SetLength(int32_t frameCount);
    float SpeedFor(float pitch, bool reverse, float current) const;
    double JumpTarget(float filePos) const;
    void FetchFrame(double position, float& left, float& right);
    void Refill(double position, float& left, float& right);
    void CountSilentSample();

    // Pin members: buffer addresses and values written by the host.
    float* m_gateIn = nullptr;
    float* m_rewindIn = nullptr;
    const char* m_fileText = nullptr;  // the host's text; the path comes through HC_FILE_PATH
    float* m_filePosIn = nullptr;
    float* m_startIn = nullptr;
    float* m_endIn = nullptr;
    float* m_pitchIn = nullptr;
    int16_t m_direction = 0;   // 0 Fwd, 1 Rev
    int16_t m_repeat = 0;      // 0 Off, 1 On
    float* m_outL = nullptr;
    float* m_outR = nullptr;
    float* m_filePosOut = nullptr;
    int16_t m_rewindMode = 0;  // 0 Full, 1 File Pos
    int16_t m_gateMode = 0;    // 0 Off/On, 1 Trigger

    // Play state.
    double m_position = 0.0;
    float m_start = 0.0f;
    float m_end = 1.0f;
    float m_speed = 1.0f;
    float m_rateRatio = 1.0f;
    float m_hostSampleRate = 44100.0f;
    int32_t m_frameCount = 0;
    float m_lastFrame = 0.0f;
    float m_lastFrameInv = 0.0f;
    float m_prevGate = 0.0f;
    float m_prevRewind = 0.0f;
    float m_prevFilePos = 0.0f;
    float m_prevPitch = 0.5f;
    bool m_triggered = false;
    // Off/On without repeat, Full rewind: play ran past the bound it stops at.
    bool m_stoppedAtBound = false;
    bool m_inputStreaming = false;
    // Bit p set: control input kControlPins[p] streams. All of them count
    // as streaming until the first pin status arrives.
    uint32_t m_streamingControls = (1u << kControlCount) - 1;
    int32_t m_silentSamples = 0;
    int32_t m_blockSize = 0;

    WaveFile* m_file = nullptr;
    char m_fileName[kFileNameBytes] = {};

    // Streaming window: file frames [m_windowStart, m_windowEnd) are served
    // from the slots; slot 0 (forward) or 1023 (backward) carries the frame
    // next to the run just read.
    int32_t m_windowStart = 0;
    int32_t m_windowEnd = 0;
    // The spare slots past the last are never filled: they only let a steady
    // run read eight slots from any slot in use.
    static constexpr int kSpareSlots = 8;
    float m_windowL[kWindowSlots + kSpareSlots] = {};
    float m_windowR[kWindowSlots + kSpareSlots] = {};
    float m_pitchTable[kPitchEntries] = {};
};
