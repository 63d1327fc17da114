// The Hall-8 arithmetic as reference kernels, and the settings and input the
// module and the kernels run on, shared by the Google Benchmark program and
// the .qvm timing program so both time the same loop on the same signal.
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

// The fast form: everything the sample loop touches lives in locals, the
// eight comb updates written out.
void FastKernel(Network& net, const float* in, float* out, int32_t frames, float size, float damp,
                float rate);

// The straightforward form: loops over the lines, state kept in the object.
void MemberKernel(Network& net, const float* in, float* out, int32_t frames, float size,
                  float damp, float rate);

}  // namespace hall8ref
