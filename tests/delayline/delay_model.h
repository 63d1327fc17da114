// An independent per-sample model of the delay loop, written from its
// description: store the input, read at the delay, output, add guarded
// feedback, step the write index down. Used as the expected value for
// exact (bitwise) comparisons with the plug-in.
#pragma once

#include <cstdint>
#include <vector>

namespace delaymodel {

enum class Read { kWhole, kInterpolated };
// Where the delay time (or the feedback gain) of a sample comes from.
enum class Taken {
    kNone,       // feedback only: no feedback at all
    kCallStart,  // the input's sample at the first sample of each process call
    kHeld,       // the value held from the input's last status event
    kPerSample,  // the input's sample at this very sample
};

struct Rules {
    Read read = Read::kInterpolated;
    Taken time = Taken::kPerSample;
    Taken gain = Taken::kNone;
};

struct Inputs {
    std::vector<float> audio;
    std::vector<float> time;
    std::vector<float> gain;
    std::vector<float> heldTime;  // per sample: the value the module holds
    std::vector<float> heldGain;
    std::vector<bool> callStart;  // true where a process call begins
    float scale = 0.0f;           // delay in samples per unit of time input
    int32_t bufferSize = 0;       // a power of two
};

std::vector<float> Run(const Rules& rules, const Inputs& inputs);

}  // namespace delaymodel
