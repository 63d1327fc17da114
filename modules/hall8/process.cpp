// The reverb network: per-call parameters and the sample loop.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Module.h"

namespace {

constexpr double kPiApprox = 3.14159;
// Keeps feedback finite: the gain never reaches ±1.
constexpr float kMaxGain = 0.99f;
// Comb inputs beyond this are limited so that no line, sum or filter state
// can overflow (a line peaks at 99 times its input).
constexpr float kInputLimit = 1.0e30f;
// Added and taken away in double precision, it turns magnitudes far below it
// into exactly 0.0, so a decayed tail ends in true zeros.
constexpr float kDenormalGuard = 1.0e-18f;

// A sample as the combs take it: non-finite counts as silence, so one bad
// sample cannot poison the lines for good.
inline double CombInput(float x) {
    if (std::fabs(x) <= kInputLimit) return x;
    if (!std::isfinite(x)) return 0.0;
    return x > 0.0f ? kInputLimit : -kInputLimit;
}

// real-time: one comb's write and advance; the slot runs from the line's
// first element through `last` (length + 1 samples). Returns the line's
// oldest sample.
inline float CombStep(float*& slot, float* first, const float* last, double x, double gain) {
    *slot = static_cast<float>((x + *slot) * gain);
    slot = slot >= last ? first : slot + 1;
    return *slot;
}

// Zero and not-a-number both count as silence in the idle test.
inline bool Sounds(float value) { return std::fabs(value) > 0.0f; }

inline uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Both exactly zero, of either sign: the common idle case, tested on bits.
inline bool BothZero(float a, float b) { return ((Bits(a) | Bits(b)) << 1) == 0; }

// real-time: writes `held` over the run of exact zeros in both buffers from
// n on, eight samples at a time where it can; returns where the run ends
// (a non-zero or not-a-number sample goes back to the full test).
inline int32_t FillSilentRun(const float* in, float* out, int32_t n, int32_t frames, float held) {
    constexpr int32_t kGroup = 8;
    while (frames - n >= kGroup) {
        uint32_t bits = 0;
        for (int32_t j = 0; j < kGroup; ++j) bits |= Bits(in[n + j]) | Bits(out[n + j]);
        if ((bits << 1) != 0) break;
        for (int32_t j = 0; j < kGroup; ++j) out[n + j] = held;
        n += kGroup;
    }
    while (n < frames && BothZero(in[n], out[n])) out[n++] = held;
    return n;
}

// The common comb gain from "Size": 0 V gives 0.8, 5 V 0.9, 9.5 V and above
// 0.99. Far negative sizes stop at -0.99 and an unreadable one counts as 0 V.
float GainFor(float size) {
    const float gain = static_cast<float>(size * 0.2 + 0.8);
    if (gain >= 0.99) return kMaxGain;
    if (gain >= -0.99) return gain;
    return std::isnan(gain) ? 0.8f : -kMaxGain;
}

}  // namespace

void Module::SetLowpass(float damp) {
    m_cutoff = static_cast<float>(damp * 0.5 * m_maxCutoff);
    if (!(m_cutoff > 100.0f)) m_cutoff = 100.0f;
    if (m_cutoff >= m_maxCutoff) m_cutoff = m_maxCutoff;
    m_resonance = 1.0f;
    // The tangent is most of a call's fixed cost; the same cutoff gives the
    // same coefficients.
    if (m_cutoff == m_lowpassCutoff) return;
    m_lowpassCutoff = m_cutoff;

    const double r = m_resonance;
    const double c = 1.0 / std::tan(m_cutoff * kPiApprox / m_sampleRate);
    m_cot = static_cast<float>(c);
    m_a1 = static_cast<float>(1.0 / (c * (c + r) + 1.0));
    m_a3 = m_a1;
    m_a2 = static_cast<float>(2.0 * m_a1);

    const double cot = m_cot;
    const double a1 = m_a1;
    m_b1 = static_cast<float>(2.0 * (1.0 - cot * cot) * a1);
    m_b2 = static_cast<float>((cot * cot + (1.0 - r * cot)) * a1);
}

void Module::SetLengths() {
    if (m_mode == 1) std::memcpy(m_len, kLengthsA, sizeof m_len);
    if (m_mode == 2) std::memcpy(m_len, kLengthsB, sizeof m_len);
}

// real-time: no allocation, parameters once per call. A call that idles
// throughout leaves the network as it was.
void Module::ProcessReverb(int32_t bufferOffset, int32_t sampleFrames) {
    const int64_t room = static_cast<int64_t>(BlockSize()) - bufferOffset;
    if (sampleFrames <= 0 || bufferOffset < 0 || sampleFrames > room) return;
    if (!m_input || !m_size || !m_damp || !m_output) return;

    const float gain = GainFor(m_size[bufferOffset]);
    SetLowpass(m_damp[bufferOffset]);
    SetLengths();

    const float* const in = m_input + bufferOffset;
    float* const out = m_output + bufferOffset;
    const int32_t first = FillSilentRun(in, out, 0, sampleFrames, m_held);
    if (first < sampleFrames) RunNetwork(in, out, first, sampleFrames, gain);
}

// real-time: the sample loop from the first sample that may sound. Network
// state lives in locals for the call and is written back at its end.
void Module::RunNetwork(const float* in, float* out, int32_t n, int32_t sampleFrames, double gain) {
    float* slot[kLines];
    const float* last[kLines];
    for (int k = 0; k < kLines; ++k) {
        slot[k] = m_lines[k] + m_pos[k];
        last[k] = m_lines[k] + m_len[k];
    }
    const double a1 = m_a1, a2 = m_a2, a3 = m_a3, b1 = m_b1, b2 = m_b2;
    float x1 = m_x1, x2 = m_x2, y1 = m_y1, y2 = m_y2;
    float filterIn = m_filterIn;
    float held = m_held;
    const double guard = kDenormalGuard;

    while (n < sampleFrames) {
        // Idle: silent input over a silent earlier output at this buffer
        // position. The guard below maps every value it produces onto itself,
        // so an idle sample repeats m_held as it stands.
        if (!Sounds(in[n]) && !Sounds(out[n])) {
            out[n] = held;
            n = FillSilentRun(in, out, n + 1, sampleFrames, held);
            continue;
        }
        const double x = CombInput(in[n]);
        float tail[kLines];
#pragma GCC unroll 8
        for (int k = 0; k < kLines; ++k) tail[k] = CombStep(slot[k], m_lines[k], last[k], x, gain);
        const double sum = static_cast<double>(tail[7]) + tail[6] + tail[5] + tail[4] + tail[3] +
                           tail[2] + tail[1] + tail[0];
        filterIn = static_cast<float>(sum * 0.1);

        const double v = filterIn;
        const float y = static_cast<float>(a3 * x2 + a1 * v + a2 * x1 - b1 * y1 - b2 * y2);
        x2 = x1;
        x1 = filterIn;
        y2 = y1;
        y1 = y;
        held = static_cast<float>((y + guard) - guard);
        out[n++] = held;
    }

    for (int k = 0; k < kLines; ++k) m_pos[k] = static_cast<int16_t>(slot[k] - m_lines[k]);
    m_x1 = x1;
    m_x2 = x2;
    m_y1 = y1;
    m_y2 = y2;
    m_filterIn = filterIn;
    m_held = held;
}
