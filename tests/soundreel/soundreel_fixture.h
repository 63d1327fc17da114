// Driving SoundReel through the host library: pin names, input helpers and
// a fixture that owns a temporary directory of test files.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qvhost.h"
#include "wav_bytes.h"

namespace srtest {

enum Pin : std::int32_t {
    kGate = 0,
    kRewind = 1,
    kFile = 2,
    kFilePos = 3,
    kStartAdj = 4,
    kEndAdj = 5,
    kPitch = 6,
    kDirection = 7,
    kRepeat = 8,
    kOutL = 9,
    kOutR = 10,
    kPosOut = 11,
    kRewindMode = 12,
    kGateMode = 13,
};

constexpr std::int32_t kRecordMagic = 0x4E515352;

// Volts as the sample value on the wire (1.0 = 10 V).
inline float Volts(double v) { return static_cast<float>(v / 10.0); }

inline qvhost::PinValue Streaming(float value) {
    return qvhost::PinValue::Samples(qvhost::Source::Constant(value, PS_STREAMING));
}
inline qvhost::PinValue Steady(float value) {
    return qvhost::PinValue::Samples(qvhost::Source::Constant(value, PS_STATIC));
}
// A streaming input holding `before` until `clock`, then `after`.
qvhost::PinValue StepAt(std::uint32_t clock, float before, float after);

std::shared_ptr<qvhost::Plugin> SoundReel();

class SoundReelTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::string Wav(const std::string& name, const WavLayout& layout) { return WriteWav(dir_, name, layout); }
    const std::string& dir() const { return dir_; }

    // An instance with the file on pin 2 and the given pin values; the rest
    // take their defaults. Gate streams at 5 V unless set.
    std::unique_ptr<qvhost::Instance> Start(const std::string& file,
                                            std::map<std::int32_t, qvhost::PinValue> values = {},
                                            std::int32_t block_size = 64, float sample_rate = 44100.0f,
                                            std::shared_ptr<qvhost::Plugin> plugin = SoundReel());

private:
    std::string dir_;
};

// Output at a clock (start clock 0).
inline float At(const qvhost::Instance& i, std::int32_t pin, std::uint32_t clock) {
    return i.Output(pin).at(clock);
}

}  // namespace srtest
