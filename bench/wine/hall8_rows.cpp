// Hall-8 on noise beside the reverb loop in its fast form, and idle (silence
// in, silence before) beside a float copy of the block.
#include <cstdint>
#include <vector>

#include "hall8_reference.h"
#include "references.h"
#include "rows_support.h"

namespace qvmbench {

namespace {

using namespace hall8ref;

enum class Yardstick { kFastForm, kStraightforward, kCopy };

class ReverbFixture : public Fixture {
public:
    ReverbFixture(Yardstick yardstick, bool silent, std::unique_ptr<qvhost::Instance> instance)
        : yardstick_(yardstick),
          instance_(std::move(instance)),
          net_(new hall8ref::Network),
          in_(InputBlock(kBlock, silent)),
          out_(kBlock, 0.0f) {
        float* const input = instance_->Buffer(kInput);
        float* const output = instance_->Buffer(kOutput);
        for (int32_t i = 0; i < kBlock; ++i) {
            input[i] = in_[i];
            output[i] = 0.0f;
        }
    }

    Subject Module() override { return ProcessSubject(*instance_); }

    Subject Reference() override {
        switch (yardstick_) {
            case Yardstick::kFastForm: return {FastForm, this, kBlock};
            case Yardstick::kStraightforward: return {Straightforward, this, kBlock};
            case Yardstick::kCopy: break;
        }
        return {Copy, this, kBlock};
    }

    void Prepare(int32_t) override { instance_->ClearLog(); }

private:
    static ReverbFixture& Self(void* self) { return *static_cast<ReverbFixture*>(self); }
    static void FastForm(void* self) {
        ReverbFixture& f = Self(self);
        hall8ref::FastKernel(*f.net_, f.in_.data(), f.out_.data(), kBlock, kSizeValue, kDampValue,
                             kSampleRate);
    }
    static void Straightforward(void* self) {
        ReverbFixture& f = Self(self);
        hall8ref::MemberKernel(*f.net_, f.in_.data(), f.out_.data(), kBlock, kSizeValue, kDampValue,
                               kSampleRate);
    }
    static void Copy(void* self) {
        ReverbFixture& f = Self(self);
        CopyBlock(f.out_.data(), f.in_.data(), kBlock);
    }

    Yardstick yardstick_;
    std::unique_ptr<qvhost::Instance> instance_;
    std::unique_ptr<hall8ref::Network> net_;
    std::vector<float> in_, out_;
};

std::unique_ptr<Fixture> MakeFixture(Yardstick yardstick, bool silent, std::string* error) {
    qvhost::InstanceOptions options;
    options.initial[kInput] = qvhost::PinValue::Float(0.0f);
    options.initial[kSize] = qvhost::PinValue::Float(kSizeValue);
    options.initial[kDamp] = qvhost::PinValue::Float(kDampValue);
    auto instance = StartInstance("hall8", options, error);
    if (instance == nullptr) return nullptr;
    return std::make_unique<ReverbFixture>(yardstick, silent, std::move(instance));
}

Row MakeRow(const char* name, const char* reference, double goal, Yardstick yardstick,
            bool silent) {
    return {name, reference, goal, [yardstick, silent](std::string* error) {
                return MakeFixture(yardstick, silent, error);
            }};
}

}  // namespace

void AddHall8Rows(std::vector<Row>& rows) {
    rows.push_back(MakeRow("hall8 processing (noise)", "fast-form reverb", 1.0,
                           Yardstick::kFastForm, false));
    rows.push_back(MakeRow("hall8 idle (silence)", "float copy", 1.2, Yardstick::kCopy, true));
    rows.push_back(MakeRow("hall8 processing (noise)", "straightforward reverb", 0.0,
                           Yardstick::kStraightforward, false));
}

}  // namespace qvmbench
