// Driving the delay plug-in through the host library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "qvhost.h"

namespace delaytest {

enum Pin : int32_t {
    kAudioIn = 0,
    kDelayTime = 1,
    kFeedback = 2,
    kMode = 3,
    kActive = 4,
    kDelayOut = 5,
    kMaxDelay = 6,
    kTimeMode = 7,
};

enum Choice : int32_t {
    kStaticTime = 0,
    kModulatedTime = 1,  // "Mode"
    kOff = 0,
    kOn = 1,  // "Active"
    kSeconds = 0,
    kMilliseconds = 1,
    kSamples = 2  // "Time Mode"
};

std::shared_ptr<qvhost::Plugin> DelayPlugin();

struct Patch {
    float sampleRate = 44100.0f;
    int32_t blockSize = 64;
    int32_t mode = kModulatedTime;
    int32_t active = kOn;
    int32_t maxDelay = 2;
    int32_t timeMode = kSamples;
    qvhost::Source audio = qvhost::Source::Constant(0.0f);
    qvhost::Source time = qvhost::Source::Constant(0.0f);
    qvhost::Source feedback = qvhost::Source::Constant(0.0f);
    bool initialStatusEvents = true;
    std::shared_ptr<qvhost::Plugin> plugin;  // null: the delayline plug-in
};

std::unique_ptr<qvhost::Instance> Make(const Patch& patch);

// Runs `length` samples in host blocks and returns "Dly_Out".
std::vector<float> Output(const Patch& patch, size_t length);

std::vector<float> Impulse(size_t length, size_t at = 0, float value = 1.0f);
std::vector<float> Noise(size_t length, uint32_t seed, float low, float high);

// Every sample equal bit for bit; the first difference is reported.
testing::AssertionResult SameBits(const std::vector<float>& actual,
                                  const std::vector<float>& expected);

// The clocks at which the instance's process calls began.
std::vector<bool> CallStarts(const qvhost::Instance& instance, size_t length);

}  // namespace delaytest
