// Hall-8: a mono reverb of eight parallel feedback combs whose scaled sum
// passes one second-order lowpass. "Size" sets the common comb gain, "Damp"
// the lowpass cutoff, "Mode" one of two sets of comb lengths; all three are
// read once per process call. The module installs its one process function
// at Open, reports its output as streaming and never reacts to pin changes;
// its only economy is a per-sample idle test.
#pragma once

#include <cstdint>
#include <limits>

#include "QVModule_base.h"

class Module : public QVModule_base {
public:
    Module(QVHostCallback callback, void* host_data);

    void Open() override;
    bool GetPinProperties(int32_t index, QVPinProperties* properties) override;

private:
    static constexpr int kLines = 8;
    static constexpr int kLineSlots = 1000;
    // Comb lengths in samples (line 0 to 7) for "Mode" A = 1 and B = 2; a
    // line's loop is its length + 1 samples. They do not follow the rate.
    static constexpr int16_t kLengthsA[kLines] = {639, 609, 568, 537, 507, 464, 435, 403};
    static constexpr int16_t kLengthsB[kLines] = {649, 623, 576, 544, 517, 467, 443, 376};

    void ProcessReverb(int32_t bufferOffset, int32_t sampleFrames);
    // The sample loop, built for the baseline instruction set and for AVX2.
    void RunNetwork(int32_t bufferOffset, int32_t n, int32_t sampleFrames);
    void RunNetworkAvx2(int32_t bufferOffset, int32_t n, int32_t sampleFrames);
    void NetworkBody(int32_t bufferOffset, int32_t n, int32_t sampleFrames);
    void SetLowpass(float damp);
    void SetLengths();

    // Pin-bound members: buffer addresses and the chosen mode, written by the host.
    float*  m_input = nullptr;
    float*  m_size = nullptr;
    float*  m_damp = nullptr;
    float*  m_output = nullptr;
    int16_t m_mode = 1;

    // The comb network. Lines are cleared at creation; Open resets only the
    // positions and the filter.
    float   m_lines[kLines][kLineSlots] = {};
    int16_t m_pos[kLines] = {};
    int16_t m_len[kLines];

    // The damping lowpass and its coefficients for the present call.
    float m_cutoff = 0.0f;
    float m_resonance = 1.0f;
    float m_cot = 0.0f;
    float m_a1 = 0.0f;
    float m_a2 = 0.0f;
    float m_a3 = 0.0f;
    float m_b1 = 0.0f;
    float m_b2 = 0.0f;
    float m_x1 = 0.0f;
    float m_x2 = 0.0f;
    float m_y1 = 0.0f;
    float m_y2 = 0.0f;
    // The cutoff the coefficients were made for; NaN until they are made.
    float m_lowpassCutoff = std::numeric_limits<float>::quiet_NaN();

    float m_sampleRate = 44100.0f;
    float m_maxCutoff = 14700.0f;
    float m_filterIn = 0.0f;
    float m_held = 0.0f;  // the last output; repeated while the module idles
};
