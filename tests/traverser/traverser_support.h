// Driving the traverser plug-in through the host library.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "qvhost.h"

namespace trvtest {

enum Pin : int32_t {
    kPulseIn = 0,
    kStepAmount = 1,
    kStart = 2,
    kEnd = 3,
    kReset = 4,
    kMode = 5,
    kOnOff = 6,
    kOutput = 7,
    kTolerance = 8
};

enum Mode : int32_t { kContinuous = 0, kStop = 1, kWrap = 2, kReverse = 3 };

std::shared_ptr<qvhost::Plugin> Traverser();

// An opened instance (sample rate 44100) with the given initial pin values;
// initial status events are delivered at clock 0.
std::unique_ptr<qvhost::Instance> Make(const std::map<int32_t, qvhost::PinValue>& initial,
                                       int32_t block_size = 16);

// Streaming Pulse In that is low on even clocks and high on odd ones, so
// clock 2k + 1 carries the (k + 1)-th rising edge.
qvhost::Source PulseOnOddClocks();

// The output at clock 2k + 1 for k = 0 … count − 1: the value after each
// pulse of PulseOnOddClocks.
std::vector<float> AfterEachPulse(const std::vector<float>& output, size_t count);

// A streaming buffer source from clock 0 (the last sample holds).
qvhost::PinValue Stream(std::vector<float> samples);

}  // namespace trvtest
