// The delay's seven process variants at a 131072-sample ring, each beside a
// float copy of the block (what a delay line must at least cost) and beside
// the plain per-sample loop of its own arithmetic.
#include <cstdint>
#include <vector>

#include "delayline_cases.h"
#include "references.h"
#include "rows_support.h"

namespace qvmbench {

namespace {

using namespace delaylinecases;

enum class Yardstick { kCopy, kOwnLoop };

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
    auto plugin = LoadPlugin("delayline", error);
    if (plugin == nullptr) return nullptr;
    qvhost::InstanceOptions options;
    options.sample_rate = kSampleRate;
    options.block_size = kBlock;
    options.initial = VariantPins(v);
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
