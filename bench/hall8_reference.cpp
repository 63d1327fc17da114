/*
 * Makes repeatable input and derives the gain and filter coefficients for the reverb kernels.
 * Samples come from a hash of their index, so runs of equal length see the same signal. Neither
 * step keeps state.
 */
#include "hall8_reference.h"

#include <cmath>

namespace hall8ref {

namespace {

float Noise(uint32_t i) {
    uint32_t h = i * 2654435761u + 0x9E3779B9u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(static_cast<int32_t>(h)) / 2147483648.0f * 0.3f;
}

}  // namespace

std::vector<float> InputBlock(int32_t frames, bool silent) {
    std::vector<float> in(static_cast<size_t>(frames), 0.0f);
    if (!silent) {
        for (int32_t i = 0; i < frames; ++i) in[i] = Noise(static_cast<uint32_t>(i)) + 0.01f;
    }
    return in;
}

Parameters ParametersFor(float size, float damp, float rate) {
    Parameters p;
    float g = static_cast<float>(size * 0.2 + 0.8);
    if (g >= 0.99) g = 0.99f;
    // The negated test also catches NaN, which becomes 0.8; size 0.5 gives 0.9.
    if (!(g >= -0.99)) g = std::isnan(g) ? 0.8f : -0.99f;
    p.gain = g;
    const float max_cutoff = static_cast<float>(static_cast<double>(rate) * 0.33333334f);
    float cutoff = static_cast<float>(damp * 0.5 * max_cutoff);
    if (!(cutoff > 100.0f)) cutoff = 100.0f;
    // At rate 48000 and damp 0.5 the ceiling is about 16000 and the cutoff about 4000. Applied
    // last, the ceiling beats the floor of 100.
    if (cutoff >= max_cutoff) cutoff = max_cutoff;
    const double c = 1.0 / std::tan(cutoff * 3.14159 / rate);
    const double cot = static_cast<float>(c);
    const float a1 = static_cast<float>(1.0 / (c * (c + 1.0) + 1.0));
    p.a1 = a1;
    p.a3 = a1;
    p.a2 = static_cast<float>(2.0 * a1);
    p.b1 = static_cast<float>(2.0 * (1.0 - cot * cot) * a1);
    p.b2 = static_cast<float>((cot * cot + (1.0 - cot)) * a1);
    return p;
}

}  // namespace hall8ref
