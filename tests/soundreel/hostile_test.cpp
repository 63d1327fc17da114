// Values no patch should send: NaN, infinities and huge numbers on every
// control input. The module stays defined (UBSan watches the conversions)
// and its outputs stay bounded.
#include <cmath>
#include <limits>

#include "soundreel_fixture.h"

namespace srtest {
namespace {

using qvhost::PinValue;
using qvhost::Source;

// One bad value on one control pin, with the three two-way choices that steer the transport. While
// the value is being sent, the other pins hold their normal levels, so a failure points to a
// single input.
struct HostileCase {
    std::int32_t pin;
    float value;
    std::int32_t repeat;
    std::int32_t rewind_mode;
    std::int32_t direction;
};

// Test names must be unique and may hold only letters, digits and underscores, so signs are
// spelled out: pin 0 at minus infinity with repeat 1, mode 0 and direction 1 gives
// Pin0MinusInfRepeat1Mode0Dir1. NaN is tested first because its comparisons are false and it would
// end up as MinusHuge.
std::string Name(const ::testing::TestParamInfo<HostileCase>& info) {
    const HostileCase& h = info.param;
    std::string v = std::isnan(h.value) ? "NaN" : std::isinf(h.value) ? (h.value > 0 ? "Inf" : "MinusInf")
                                                                       : (h.value > 0 ? "Huge" : "MinusHuge");
    return "Pin" + std::to_string(h.pin) + v + "Repeat" + std::to_string(h.repeat) + "Mode" +
           std::to_string(h.rewind_mode) + "Dir" + std::to_string(h.direction);
}

std::vector<HostileCase> AllCases() {
    // The last two are finite, so an isfinite check lets them through, yet they lie outside the
    // range of a 64-bit integer.
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 1.0e30f, -3.4e38f};
    std::vector<HostileCase> cases;
    for (std::int32_t pin : {kGate, kRewind, kFilePos, kStartAdj, kEndAdj, kPitch}) {
        for (float v : values) {
            // The three bits of mode pick repeat, rewind mode and direction: 5 is binary 101, so
            // repeat 1, rewind mode 0, direction 1. Six pins, five values and eight modes make 240
            // cases.
            for (int mode = 0; mode < 8; ++mode) cases.push_back({pin, v, mode & 1, (mode >> 1) & 1, mode >> 2});
        }
    }
    return cases;
}

class HostileInput : public SoundReelTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInput, OutputsStayBoundedAndPlayRecovers) {
    const HostileCase& h = GetParam();
    const float value = h.value;
    const float normal = h.pin == kEndAdj ? 1.0f : h.pin == kPitch ? 0.5f : h.pin == kGate ? 0.5f : 0.0f;
    // Hostile from clock 100 to 400; a rewind at 600 restarts play.
    auto input = [=](std::uint32_t c) { return c >= 100 && c < 400 ? value : normal; };
    std::map<std::int32_t, PinValue> values = {
        {h.pin, PinValue::Samples(Source::Generator(input))},
        {kRepeat, PinValue::Choice(h.repeat)},
        {kRewindMode, PinValue::Choice(h.rewind_mode)},
        {kDirection, PinValue::Choice(h.direction)},
    };
    // When Rewind is the pin under test its entry already holds the hostile generator, and writing
    // the pulse here would replace it.
    if (h.pin != kRewind) {
        values[kRewind] = PinValue::Samples(Source::Generator([](std::uint32_t c) { return c == 600 ? 1.0f : 0.0f; }));
    }
    auto reel = Start(Wav("h.wav", {2, 44100, 5000}), values);
    reel->RunFor(1200);
    bool played_after = false;
    for (std::uint32_t c = 0; c < 1200; ++c) {
        const float l = At(*reel, kOutL, c);
        const float r = At(*reel, kOutR, c);
        const float pos = At(*reel, kPosOut, c);
        // Written as a range that must hold, so NaN fails too.
        ASSERT_TRUE(l >= -1.0f && l <= 1.0f) << c << " " << l;
        ASSERT_TRUE(r >= -1.0f && r <= 1.0f) << c << " " << r;
        ASSERT_TRUE(std::fabs(pos) <= 1.0e5f) << c << " " << pos;
        if (c > 601 && l != 0.0f) played_after = true;
    }
    // In File Pos mode the rewind goes to File Pos 0, in reverse that stops at once.
    if (h.pin != kRewind && !(h.rewind_mode == 1 && h.direction == 1)) {
        EXPECT_TRUE(played_after);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, HostileInput, ::testing::ValuesIn(AllCases()), Name);

TEST_F(SoundReelTest, HostileHostRatesKeepTheSpeedBounded) {
    // The speed is the file's rate over the host's, so 0.5 makes one sample step 88200 frames
    // through a file of 5000.
    for (float rate : {INFINITY, -INFINITY, std::nanf(""), 3.4e38f, 0.5f}) {
        auto reel = Start(Wav("r.wav", {2, 44100, 5000}), {}, 64, rate);
        reel->RunFor(300);
        for (std::uint32_t c = 0; c < 300; ++c) {
            ASSERT_TRUE(std::fabs(At(*reel, kPosOut, c)) <= 1.0f) << rate << " " << c;
        }
    }
}

}  // namespace
}  // namespace srtest
