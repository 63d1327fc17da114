// The delay's seven process variants, the delays they run at and the inputs
// they run on, shared by the Google Benchmark program and the .qvm timing
// program so that a row on either platform measures the same case.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "qvhost.h"

namespace delaylinecases {

constexpr float kTimeScale = 10.0f;  // "Samples" mode: samples per unit of "Delay_Time"
constexpr float kStillFeedback = 0.5f;
// A fixed delay's goal: a quarter above its floor.
constexpr double kFloorGoal = 1.25;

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

// A variant at one delay, in the ring "Max Delay(s)" sizes. The short delay
// reads samples written moments ago, still in the first-level cache; the
// long one, half a second, reads the ring's far end as echoes do.
struct Case {
    Variant variant;
    float samples;      // the delay; the modulated variants move around it
    int32_t max_delay;  // "Max Delay(s)" index
    const char* delay;  // the delay as the row names it
};

constexpr float kShortDelay = 2000.5f;
constexpr float kLongDelay = 24000.0f;
// Ten seconds in the largest ring, "Max Delay(s)" 10.92 s.
constexpr float kLongestDelay = 480000.0f;
constexpr int32_t kLargestRing = 0;
constexpr int32_t kUsualRing = 2;  // 2.73 s

// The ring the module sizes for "Max Delay(s)" `index` at 44.1 or 48 kHz.
constexpr int32_t RingSize(int32_t max_delay) { return 524288 >> max_delay; }

// Every variant at both delays in the usual ring, and the fixed delay with
// feedback, the long echo, in the largest.
inline std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Variant& v : kVariants) {
        cases.push_back({v, kShortDelay, kUsualRing, "2000.5"});
        cases.push_back({v, kLongDelay, kUsualRing, "24000"});
    }
    cases.push_back({kVariants[1], kLongestDelay, kLargestRing, "480000"});
    return cases;
}

// What a case is timed beside: a fixed delay (static or constant time) its
// arithmetic and memory floors, the short static delay without feedback
// also a float copy of the block; a moving delay the plain per-sample loop
// of its own arithmetic.
enum class Yardstick { kArithmetic, kMemory, kCopy, kPlainLoop };

inline std::vector<Yardstick> YardsticksOf(const Case& c) {
    const Variant& v = c.variant;
    if (v.time_streams) return {Yardstick::kPlainLoop};
    std::vector<Yardstick> yardsticks(1, Yardstick::kArithmetic);
    yardsticks.push_back(Yardstick::kMemory);
    if (v.static_mode && v.still_feedback == 0.0f && c.samples == kShortDelay) {
        yardsticks.push_back(Yardstick::kCopy);
    }
    return yardsticks;
}

// White noise in [-1, 1) from the sample clock; `salt` keeps signals apart.
inline float Noise(uint32_t clock, uint32_t salt) {
    uint32_t x = (clock + 1u) * 2654435761u ^ salt * 40503u;
    x ^= x >> 13;
    x *= 1274126177u;
    return static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
}

// "Delay_Time" of case `c` at the sample clock: its delay, or, modulated,
// ±100 samples around it.
inline float DelayTime(const Case& c, uint32_t clock) {
    const float still = c.samples / kTimeScale;
    return c.variant.time_streams ? still + 10.0f * std::sin(0.001f * clock) : still;
}
inline float ModulatedGain(uint32_t clock) { return 0.5f * Noise(clock, 3); }
inline float Gain(const Case& c, uint32_t clock) {
    return c.variant.feedback_streams ? ModulatedGain(clock) : c.variant.still_feedback;
}

// The pin values that choose case `c`'s variant and feed it: noise in, its
// ring, the delay time in samples.
inline std::map<int32_t, qvhost::PinValue> CasePins(const Case& c) {
    using qvhost::PinValue;
    using qvhost::Source;
    const Variant& v = c.variant;
    std::map<int32_t, PinValue> pins;
    pins[kAudioIn] = PinValue::Samples(Source::Generator([](uint32_t t) { return Noise(t, 1); }));
    pins[kDelayTime] = PinValue::Samples(
        v.time_streams ? Source::Generator([c](uint32_t t) { return DelayTime(c, t); })
                       : Source::Constant(DelayTime(c, 0)));
    pins[kFeedback] = PinValue::Samples(v.feedback_streams ? Source::Generator(ModulatedGain)
                                                           : Source::Constant(v.still_feedback));
    pins[kMode] = PinValue::Choice(v.static_mode ? 0 : 1);
    pins[kActive] = PinValue::Choice(1);
    pins[kMaxDelay] = PinValue::Choice(c.max_delay);
    pins[kTimeMode] = PinValue::Choice(2);
    return pins;
}

}  // namespace delaylinecases
