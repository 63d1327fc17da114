// The delay's seven process variants and the inputs they run on, shared by
// the Google Benchmark program and the .qvm timing program so that a row on
// either platform measures the same case.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>

#include "qvhost.h"

namespace delaylinecases {

constexpr int32_t kRingSize = 131072;  // "Max Delay(s)" index 2 at 44.1 or 48 kHz
constexpr float kTimeScale = 10.0f;    // "Samples" mode
constexpr float kStillTime = 200.05f;  // 2000.5 samples
constexpr float kStillFeedback = 0.5f;

enum Pin { kAudioIn = 0, kDelayTime, kFeedback, kMode, kActive, kDelayOut, kMaxDelay, kTimeMode };

struct Variant {
    const char* name;
    bool static_mode;
    bool time_streams;
    bool feedback_streams;
    float still_feedback;  // 0: none
};

inline constexpr Variant kVariants[] = {
    {"ProcessStatic", true, false, false, 0.0f},
    {"ProcessStaticFeedback", true, false, false, kStillFeedback},
    {"ProcessConstTime", false, false, false, 0.0f},
    {"ProcessConstTimeFeedback", false, false, false, kStillFeedback},
    {"ProcessModTime", false, true, false, 0.0f},
    {"ProcessModTimeFeedback", false, true, false, kStillFeedback},
    {"ProcessModTimeModFeedback", false, true, true, kStillFeedback},
};

// White noise in [-1, 1) from the sample clock; `salt` keeps signals apart.
inline float Noise(uint32_t clock, uint32_t salt) {
    uint32_t x = (clock + 1u) * 2654435761u ^ salt * 40503u;
    x ^= x >> 13;
    x *= 1274126177u;
    return static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
}

inline float ModulatedTime(uint32_t clock) {
    return kStillTime + 10.0f * std::sin(0.001f * clock);
}
inline float ModulatedGain(uint32_t clock) { return 0.5f * Noise(clock, 3); }

// The pin values that choose variant `v` and feed it: noise in, the largest
// ring, the delay time in samples.
inline std::map<int32_t, qvhost::PinValue> VariantPins(const Variant& v) {
    using qvhost::PinValue;
    using qvhost::Source;
    std::map<int32_t, PinValue> pins;
    pins[kAudioIn] = PinValue::Samples(Source::Generator([](uint32_t c) { return Noise(c, 1); }));
    pins[kDelayTime] = PinValue::Samples(v.time_streams ? Source::Generator(ModulatedTime)
                                                        : Source::Constant(kStillTime));
    pins[kFeedback] = PinValue::Samples(v.feedback_streams ? Source::Generator(ModulatedGain)
                                                           : Source::Constant(v.still_feedback));
    pins[kMode] = PinValue::Choice(v.static_mode ? 0 : 1);
    pins[kActive] = PinValue::Choice(1);
    pins[kMaxDelay] = PinValue::Choice(2);
    pins[kTimeMode] = PinValue::Choice(2);
    return pins;
}

}  // namespace delaylinecases
