// The delay's seven process variants at a 131072-sample ring, each beside a
// float copy of the block (what a delay line must at least cost) and beside
// the plain per-sample loop of its own arithmetic.
#include <cmath>
#include <cstdint>
#include <vector>

#include "references.h"
#include "rows_support.h"

namespace qvmbench {

namespace {

constexpr int32_t kRingSize = 131072;  // "Max Delay(s)" index 2 at 48 kHz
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

const Variant kVariants[] = {
    {"ProcessStatic", true, false, false, 0.0f},
    {"ProcessStaticFeedback", true, false, false, kStillFeedback},
    {"ProcessConstTime", false, false, false, 0.0f},
    {"ProcessConstTimeFeedback", false, false, false, kStillFeedback},
    {"ProcessModTime", false, true, false, 0.0f},
    {"ProcessModTimeFeedback", false, true, false, kStillFeedback},
    {"ProcessModTimeModFeedback", false, true, true, kStillFeedback},
};

enum class Yardstick { kCopy, kOwnLoop };

float Noise(uint32_t clock, uint32_t salt) {
    uint32_t x = (clock + 1u) * 2654435761u ^ salt * 40503u;
    x ^= x >> 13;
    x *= 1274126177u;
    return static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
}

float ModulatedTime(uint32_t clock) { return kStillTime + 10.0f * std::sin(0.001f * clock); }
float ModulatedGain(uint32_t clock) { return 0.5f * Noise(clock, 3); }

class DelayFixture : public Fixture {
public:
    DelayFixture(const Variant& variant, Yardstick yardstick,
                 std::unique_ptr<qvhost::Instance> instance)
        : variant_(variant),
          yardstick_(yardstick),
          instance_(std::move(instance)),
          ring_(kRingSize),
          out_(kBlock) {
        // The reference reads exactly the inputs the module reads.
        in_.assign(instance_->Buffer(kAudioIn), instance_->Buffer(kAudioIn) + kBlock);
        time_.assign(instance_->Buffer(kDelayTime), instance_->Buffer(kDelayTime) + kBlock);
        gain_.assign(instance_->Buffer(kFeedback), instance_->Buffer(kFeedback) + kBlock);
    }

    Subject Module() override { return ProcessSubject(*instance_); }

    Subject Reference() override {
        if (yardstick_ == Yardstick::kCopy) return {Copy, this, kBlock};
        if (variant_.static_mode) {
            return {variant_.still_feedback != 0.0f ? StaticWithFeedback : Static, this, kBlock};
        }
        if (variant_.feedback_streams) return {InterpolatedWithStreamedFeedback, this, kBlock};
        return {variant_.still_feedback != 0.0f ? InterpolatedWithFeedback : Interpolated, this,
                kBlock};
    }

    void Prepare(int32_t) override { instance_->ClearLog(); }

private:
    static DelayFixture& Self(void* self) { return *static_cast<DelayFixture*>(self); }
    static void Copy(void* self) {
        DelayFixture& f = Self(self);
        CopyBlock(f.out_.data(), f.in_.data(), kBlock);
    }
    static void Static(void* self) {
        DelayFixture& f = Self(self);
        StaticDelay(f.ring_, f.in_.data(), f.out_.data(), kBlock, f.StaticDelaySamples());
    }
    static void StaticWithFeedback(void* self) {
        DelayFixture& f = Self(self);
        StaticDelayFeedback(f.ring_, f.in_.data(), f.out_.data(), kBlock, f.StaticDelaySamples(),
                            f.variant_.still_feedback);
    }
    static void Interpolated(void* self) {
        DelayFixture& f = Self(self);
        InterpolatedDelay(f.ring_, f.in_.data(), f.out_.data(), kBlock, f.time_.data(), kTimeScale);
    }
    static void InterpolatedWithFeedback(void* self) {
        DelayFixture& f = Self(self);
        InterpolatedDelayFeedback(f.ring_, f.in_.data(), f.out_.data(), kBlock, f.time_.data(),
                                  kTimeScale, f.variant_.still_feedback);
    }
    static void InterpolatedWithStreamedFeedback(void* self) {
        DelayFixture& f = Self(self);
        InterpolatedDelayStreamedFeedback(f.ring_, f.in_.data(), f.out_.data(), kBlock,
                                          f.time_.data(), kTimeScale, f.gain_.data());
    }
    int32_t StaticDelaySamples() const { return static_cast<int32_t>(time_[0] * kTimeScale); }

    Variant variant_;
    Yardstick yardstick_;
    std::unique_ptr<qvhost::Instance> instance_;
    Ring ring_;
    std::vector<float> in_, time_, gain_, out_;
};

std::unique_ptr<Fixture> MakeFixture(const Variant& v, Yardstick yardstick, std::string* error) {
    using qvhost::PinValue;
    using qvhost::Source;
    auto plugin = LoadPlugin("delayline", error);
    if (plugin == nullptr) return nullptr;
    qvhost::InstanceOptions options;
    options.sample_rate = kSampleRate;
    options.block_size = kBlock;
    options.initial[kAudioIn] =
        PinValue::Samples(Source::Generator([](uint32_t c) { return Noise(c, 1); }));
    options.initial[kDelayTime] = PinValue::Samples(
        v.time_streams ? Source::Generator(ModulatedTime) : Source::Constant(kStillTime));
    options.initial[kFeedback] = PinValue::Samples(
        v.feedback_streams ? Source::Generator(ModulatedGain) : Source::Constant(v.still_feedback));
    options.initial[kMode] = PinValue::Choice(v.static_mode ? 0 : 1);
    options.initial[kActive] = PinValue::Choice(1);
    options.initial[kMaxDelay] = PinValue::Choice(2);
    options.initial[kTimeMode] = PinValue::Choice(2);
    auto instance = qvhost::Instance::Create(plugin, options, error);
    if (instance == nullptr) return nullptr;
    instance->RunFor(4 * kBlock);  // statuses delivered, buffers filled
    return std::make_unique<DelayFixture>(v, yardstick, std::move(instance));
}

std::string OwnLoopName(const Variant& v) {
    std::string name = v.static_mode ? "plain static loop" : "plain interpolating loop";
    if (v.feedback_streams) return name + ", streaming feedback";
    if (v.still_feedback != 0.0f) return name + ", feedback 0.5";
    return name;
}

Row MakeRow(const Variant& v, Yardstick yardstick, double goal) {
    return {std::string("delayline ") + v.name,
            yardstick == Yardstick::kCopy ? "float copy" : OwnLoopName(v), goal,
            [v, yardstick](std::string* error) { return MakeFixture(v, yardstick, error); }};
}

}  // namespace

void AddDelaylineRows(std::vector<Row>& rows) {
    for (const Variant& v : kVariants) {
        if (v.time_streams) {
            rows.push_back(MakeRow(v, Yardstick::kOwnLoop, 1.0));
        } else {
            rows.push_back(MakeRow(v, Yardstick::kCopy, v.static_mode ? 2.0 : 4.0));
        }
    }
    // For information: the fixed-delay variants beside their own plain loops.
    for (const Variant& v : kVariants) {
        if (!v.time_streams) rows.push_back(MakeRow(v, Yardstick::kOwnLoop, 0.0));
    }
}

}  // namespace qvmbench
