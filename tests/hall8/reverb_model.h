// An independent model of the Hall-8 network, written step by step as the
// plain loop over eight lines with all state in members: arithmetic in
// double precision, rounded to float wherever the module keeps a float.
// The tests replay every process call the host made through it and demand
// the module's output sample for sample.
#pragma once

#include <array>
#include <cstdint>

namespace hall8 {

// The gain rule, including the floor of -0.99 and "unreadable Size counts
// as 0 V".
float ModelGain(float size);
// The cutoff rule: at least 100 Hz (also for NaN), at most max_cutoff.
float ModelCutoff(float damp, float max_cutoff);

class ReverbModel {
public:
    explicit ReverbModel(float sample_rate);

    // One process call: `in` and `out` point at the call's first element of
    // the input and the (persistent) output buffer; size, damp and mode are
    // what the pins hold at the call's first sample.
    void Call(const float* in, float* out, int32_t frames, float size, float damp, int32_t mode);

private:
    float sample_rate_;
    float max_cutoff_;
    std::array<std::array<float, 1000>, 8> lines_{};
    std::array<int, 8> pos_{};
    std::array<int, 8> len_;
    float a1_ = 0, a2_ = 0, a3_ = 0, b1_ = 0, b2_ = 0;
    float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
    float held_ = 0;
};

}  // namespace hall8
