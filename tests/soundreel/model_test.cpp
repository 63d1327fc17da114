// Steady looping play against a per-sample model of the window and the
// transport written here from the rules: refills of 1023 frames that carry
// one slot over, interpolation in double, the position added sample by
// sample and wrapped at the bounds. Speeds come from the file's rate at
// 5 V (the table's exact 1.0), so the model needs no pitch table. Both
// builds of the module run: as shipped and without its AVX2 loops.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "qvtest.h"
#include "soundreel_fixture.h"

namespace srtest {
namespace {

constexpr float kHostRate = 48000.0f;

std::uint32_t Bits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
constexpr int kSlots = 1024;
constexpr int kRefill = 1023;

class ReelModel {
public:
    ReelModel(const WavLayout& file, bool reverse)
        : frames_(static_cast<int>(file.frames)), reverse_(reverse) {
        for (int k = 0; k < frames_; ++k) {
            left_.push_back(static_cast<float>(Level(PatternLeft(k))));
            right_.push_back(static_cast<float>(file.channels == 2 ? Level(PatternRight(k)) : left_.back()));
        }
        lastFrame_ = static_cast<float>(frames_ - 1);
        inverse_ = 1.0f / lastFrame_;
        const float ratio = static_cast<float>(file.rate) / kHostRate;
        speed_ = reverse ? -static_cast<double>(ratio) : ratio;
    }

    // One sample of play with the gate held on, Repeat On, Full rewind,
    // bounds at the file's ends.
    void Step(float& outL, float& outR, float& outPos) {
        Fetch(outL, outR);
        position_ += speed_;
        const double start = 0.0f;
        const double end = lastFrame_;
        if (reverse_ ? position_ <= start : position_ >= end) position_ = reverse_ ? end : start;
        outPos = static_cast<float>(position_ * inverse_);
    }

private:
    static float Interpolate(const float* slots, int k, double f) {
        return static_cast<float>(slots[k] + (static_cast<double>(slots[k + 1]) - slots[k]) * f);
    }

    void Fill(int slot, int frame, int count) {
        for (int n = 0; n < count; ++n) {
            slotsL_[slot + n] = left_[frame + n];
            slotsR_[slot + n] = right_[frame + n];
        }
    }

    void Fetch(float& outL, float& outR) {
        const double x = position_;
        int k;
        double f;
        if (x >= windowStart_ && x < windowEnd_) {
            const double d = x - windowStart_;
            k = static_cast<int>(d);
            f = d - k;
        } else {
            const int i = static_cast<int>(x);
            f = x - i;
            if (speed_ > 0.0) {
                slotsL_[0] = slotsL_[kSlots - 1];
                slotsR_[0] = slotsR_[kSlots - 1];
                const int n = std::min(kRefill, frames_ - i);
                Fill(1, i, n);
                windowStart_ = i;
                windowEnd_ = i + n;
                k = 0;
            } else {
                slotsL_[kSlots - 1] = slotsL_[0];
                slotsR_[kSlots - 1] = slotsR_[0];
                const int s = std::max(0, i - (kRefill - 1));
                Fill(0, s, std::min(kRefill, frames_ - s));
                windowStart_ = s;
                windowEnd_ = i;
                k = i - s;
            }
        }
        outL = Interpolate(slotsL_, k, f);
        outR = Interpolate(slotsR_, k, f);
    }

    int frames_;
    bool reverse_;
    std::vector<float> left_, right_;
    float lastFrame_, inverse_;
    double speed_;
    double position_ = 0.0;
    int windowStart_ = 0, windowEnd_ = 0;
    float slotsL_[kSlots] = {};
    float slotsR_[kSlots] = {};
};

struct ModelCase {
    const char* name;
    WavLayout file;
    bool reverse;
    std::int32_t block;
};

// Rates give speeds of exactly 1, below 1, between 1 and 2, exactly 2 (the widest the
// four-abreast loop takes) and just above it; files short enough to wrap.
const ModelCase kCases[] = {
    {"OwnSpeed", {2, 48000, 3001}, false, 1024},
    {"OwnSpeedShortBlocks", {2, 48000, 2100}, false, 64},
    {"Slower", {2, 44100, 3001}, false, 1024},
    {"Faster", {2, 59000, 5003}, false, 1024},
    {"Twice", {2, 96000, 4000}, false, 64},
    {"BeyondTwice", {2, 100000, 5003}, false, 1024},
    {"SlowerReverse", {2, 44100, 3001}, true, 1024},
    {"FasterReverse", {2, 59000, 5003}, true, 64},
    {"TwiceReverse", {2, 96000, 4001}, true, 1024},
    {"MonoOddBlock", {1, 61000, 2500}, false, 333},
};

class ModelPlay : public SoundReelTest,
                  public ::testing::WithParamInterface<std::tuple<ModelCase, qvtest::Build>> {};

TEST_P(ModelPlay, MatchesTheModelBitForBit) {
    QVTEST_SKIP_UNLESS_RUNNABLE(std::get<1>(GetParam()));
    const ModelCase& c = std::get<0>(GetParam());
    const std::string file = Wav("m.wav", c.file);
    std::map<std::int32_t, qvhost::PinValue> values;
    values[kRepeat] = qvhost::PinValue::Choice(1);
    values[kDirection] = qvhost::PinValue::Choice(c.reverse ? 1 : 0);
    values[kPitch] = Streaming(Volts(5));
    auto reel = Start(file, values, c.block, kHostRate, qvtest::LoadBuild("soundreel", std::get<1>(GetParam())));
    ASSERT_TRUE(reel);
    constexpr std::uint32_t kSamples = 12000;
    reel->RunFor(kSamples);
    ReelModel model(c.file, c.reverse);
    for (std::uint32_t t = 0; t < kSamples; ++t) {
        float l, r, pos;
        model.Step(l, r, pos);
        ASSERT_EQ(Bits(At(*reel, kOutL, t)), Bits(l)) << t;
        ASSERT_EQ(Bits(At(*reel, kOutR, t)), Bits(r)) << t;
        ASSERT_EQ(Bits(At(*reel, kPosOut, t)), Bits(pos)) << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Patches, ModelPlay,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(qvtest::kEveryBuild)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + qvtest::BuildName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace srtest
