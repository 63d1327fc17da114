// The settings and input Hall-8 and its reference kernels (reference_kernels.h)
// run on, and the state the kernels keep, shared by the Google Benchmark
// program and the .qvm timing program so both time the same loop on the
// same signal.
#pragma once

#include <cstdint>
#include <vector>

namespace hall8ref {

enum Pin { kInput, kSize, kDamp, kMode, kOutput };

constexpr float kSizeValue = 0.5f;
constexpr float kDampValue = 0.5f;

// `frames` samples of noise with a small offset, or of silence.
std::vector<float> InputBlock(int32_t frames, bool silent);

// Per-call parameters, as the module derives them.
struct Parameters {
    double gain;
    double a1, a2, a3, b1, b2;
};

Parameters ParametersFor(float size, float damp, float rate);

constexpr int16_t kLengths[8] = {639, 609, 568, 537, 507, 464, 435, 403};

struct Network {
    float lines[8][1000] = {};
    int16_t pos[8] = {};
    int16_t len[8] = {};
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0, held = 0;
};

}  // namespace hall8ref
