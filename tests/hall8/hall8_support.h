// Shared helpers for the Hall-8 suites: the plug-in, instances with given
// inputs, hand formulas and the replay of a run through the model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvhost.h"

namespace hall8 {

enum Pin : int32_t { kInput = 0, kSize = 1, kDamp = 2, kMode = 3, kOutput = 4 };
enum Mode : int32_t { kModeA = 1, kModeB = 2 };

// The product, loaded once per test executable.
std::shared_ptr<qvhost::Plugin> Plugin();

// Volts to the wire (1.0 = 10 V).
inline float Volts(double v) { return static_cast<float>(v / 10.0); }

// The inputs of a run, by absolute sample clock.
struct Signals {
    std::function<float(uint32_t)> input = [](uint32_t) { return 0.0f; };
    std::function<float(uint32_t)> size = [](uint32_t) { return 0.5f; };
    std::function<float(uint32_t)> damp = [](uint32_t) { return 0.5f; };
    std::function<int32_t(uint32_t)> mode = [](uint32_t) { return kModeA; };
};

// An opened instance fed by `signals` (mode: its value at clock 0; later mode
// changes are scheduled by the test), of the product unless `plugin` is given.
std::unique_ptr<qvhost::Instance> MakeInstance(const Signals& signals, float sample_rate = 44100.0f,
                                               int32_t block_size = 64,
                                               std::shared_ptr<qvhost::Plugin> plugin = nullptr);

// An opened instance with constant inputs.
std::unique_ptr<qvhost::Instance> MakeConstant(float input, float size, float damp,
                                               int32_t mode = kModeA, float sample_rate = 44100.0f,
                                               int32_t block_size = 64);

// The module's output for every clock the host processed, predicted by
// replaying each of its process calls through the model.
std::vector<float> Replay(const qvhost::Instance& instance, const Signals& signals,
                          float sample_rate);

// Bit-for-bit equality, reporting the first differing clock.
::testing::AssertionResult SameSamples(const std::vector<float>& actual,
                                       const std::vector<float>& expected);

// Index of the first non-zero sample, or -1.
int64_t FirstNonZero(const std::vector<float>& samples);

// Hand formula of the lowpass gain a1 for a cutoff, in long double.
long double HandA1(long double cutoff, long double sample_rate);

}  // namespace hall8
