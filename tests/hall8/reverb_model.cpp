/*
 * Predicts the reverb's output: eight feedback lines are summed and passed through a two-pole
 * lowpass. Each Call derives gain, cutoff and coefficients once, then works through its frames;
 * line contents, positions, filter history and the held output carry over, so calls must be
 * replayed in order. The out buffer is read as well as written, since its old contents decide
 * whether a silent sample idles.
 */
#include "reverb_model.h"

#include <cmath>

namespace hall8 {

namespace {

constexpr std::array<int, 8> kModeA = {639, 609, 568, 537, 507, 464, 435, 403};
constexpr std::array<int, 8> kModeB = {649, 623, 576, 544, 517, 467, 443, 376};

bool IsNumber(float v) { return v == v; }

double Guarded(float v) {
    const double tiny = 1.0e-18f;
    return (static_cast<double>(v) + tiny) - tiny;
}

// What a comb takes in: non-finite samples count as 0, the rest is limited
// to ±1e30.
float CombSample(float x) {
    if (!std::isfinite(x)) return 0.0f;
    if (x > 1.0e30f) return 1.0e30f;
    if (x < -1.0e30f) return -1.0e30f;
    return x;
}

}  // namespace

float ModelGain(float size) {
    float g = static_cast<float>(static_cast<double>(size) * 0.2 + 0.8);
    if (std::isnan(g)) return 0.8f;
    if (g >= 0.99) g = 0.99f;
    if (g < -0.99) g = -0.99f;
    return g;
}

// The upper limit is applied last and wins over the floor of 100: at a 200 Hz sample rate the
// result is about 66.7.
float ModelCutoff(float damp, float max_cutoff) {
    float cutoff = static_cast<float>(static_cast<double>(damp) * 0.5 * max_cutoff);
    if (cutoff <= 100.0f || std::isnan(cutoff)) cutoff = 100.0f;
    if (cutoff >= max_cutoff) cutoff = max_cutoff;
    return cutoff;
}

ReverbModel::ReverbModel(float sample_rate)
    : sample_rate_(sample_rate),
      max_cutoff_(static_cast<float>(static_cast<double>(sample_rate) * 0.33333334f)),
      len_(kModeA) {}

void ReverbModel::Call(const float* in, float* out, int32_t frames, float size, float damp,
                       int32_t mode) {
    const float g = ModelGain(size);
    const float cutoff = ModelCutoff(damp, max_cutoff_);
    const double c = 1.0 / std::tan(static_cast<double>(cutoff) * 3.14159 / sample_rate_);
    const float cot = static_cast<float>(c);
    a1_ = static_cast<float>(1.0 / (c * (c + 1.0) + 1.0));
    a3_ = a1_;
    a2_ = static_cast<float>(2.0 * a1_);
    b1_ = static_cast<float>(2.0 * (1.0 - static_cast<double>(cot) * cot) * a1_);
    b2_ = static_cast<float>((static_cast<double>(cot) * cot + (1.0 - 1.0 * cot)) * a1_);
    if (mode == 1) len_ = kModeA;
    if (mode == 2) len_ = kModeB;

    for (int32_t n = 0; n < frames; ++n) {
        const float x = in[n];
        // A non-zero input overwrites out[n] and so never idles; on silence an old zero or NaN
        // there freezes lines and filter, and held_ repeats.
        if (IsNumber(x) && x != 0.0f) out[n] = x;
        const bool idle = !IsNumber(out[n]) || out[n] == 0.0f;
        if (!idle) {
            const float xc = CombSample(x);
            for (int k = 0; k < 8; ++k) {
                float& slot = lines_[k][pos_[k]];
                slot = static_cast<float>((static_cast<double>(xc) + slot) * g);
            }
            // Positions run from 0 to len inclusive, so with no idling a sample written at clock 0
            // is read at clock len. The test is >= because a mode change can leave a position past
            // the shorter length.
            for (int k = 0; k < 8; ++k) pos_[k] = pos_[k] >= len_[k] ? 0 : pos_[k] + 1;
            double sum = 0.0;
            for (int k = 7; k >= 0; --k) sum += lines_[k][pos_[k]];
            const float v = static_cast<float>(sum * 0.1);
            const float y = static_cast<float>(static_cast<double>(a3_) * x2_ +
                                               static_cast<double>(a1_) * v +
                                               static_cast<double>(a2_) * x1_ -
                                               static_cast<double>(b1_) * y1_ -
                                               static_cast<double>(b2_) * y2_);
            x2_ = x1_;
            x1_ = v;
            y2_ = y1_;
            y1_ = y;
            held_ = y;
        }
        held_ = static_cast<float>(Guarded(held_));
        out[n] = held_;
    }
}

}  // namespace hall8
