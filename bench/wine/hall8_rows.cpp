// Hall-8 on noise beside the reverb loop in its fast form (and, for
// information, its straightforward form), and idle (silence in, silence
// before) beside a float copy of the block and, for information, a scan of
// the bits of both buffers, the reads its idle test makes.
#include <cstdint>
#include <vector>

#include "hall8_reference.h"
#include "rows_support.h"

namespace qvmbench {

namespace {

using namespace hall8ref;

// Holds the module instance and the references' own buffers for one row, fed the same input block.
// The subjects it hands out carry a raw pointer to it, so it must outlive them.
class ReverbFixture : public Fixture {
public:
    ReverbFixture(bool silent, std::unique_ptr<qvhost::Instance> instance)
        : silent_(silent),
          instance_(std::move(instance)),
          kernels_(Kernels()),
          net_(new hall8ref::Network),
          blocks_(2, kBlock),
          in_(blocks_[0]),
          out_(blocks_[1]) {
        // The samples go straight into the instance's buffers. The timed subject calls only the
        // process entry, so nothing refills the input between calls and each one works on this
        // same block.
        const std::vector<float> in = InputBlock(kBlock, silent);
        float* const input = instance_->Buffer(kInput);
        float* const output = instance_->Buffer(kOutput);
        for (int32_t i = 0; i < kBlock; ++i) {
            input[i] = in[i];
            output[i] = 0.0f;
            in_[i] = in[i];
        }
    }

    Subject Module() override { return ProcessSubject(*instance_); }

    // The order matters: AddHall8Rows picks these by index, 0 for the fast form or the copy, 1 for
    // the straightforward form or the scan.
    std::vector<Subject> References() override {
        if (silent_) return {{Copy, this, kBlock}, {ScanBoth, this, kBlock}};
        return {{FastForm, this, kBlock}, {Straightforward, this, kBlock}};
    }

    void Prepare(int32_t) override { instance_->ClearLog(); }

private:
    // Subject takes a plain function pointer and a void context, so the kernels are wrapped in
    // static functions that cast the context back.
    static ReverbFixture& Self(void* self) { return *static_cast<ReverbFixture*>(self); }
    static void FastForm(void* self) {
        ReverbFixture& f = Self(self);
        f.kernels_.reverb_fast(*f.net_, f.in_, f.out_, kBlock, kSizeValue, kDampValue,
                               kSampleRate);
    }
    static void Straightforward(void* self) {
        ReverbFixture& f = Self(self);
        f.kernels_.reverb_straightforward(*f.net_, f.in_, f.out_, kBlock, kSizeValue,
                                          kDampValue, kSampleRate);
    }
    static void Copy(void* self) {
        ReverbFixture& f = Self(self);
        f.kernels_.copy(f.out_, f.in_, kBlock);
    }
    static void ScanBoth(void* self) {
        ReverbFixture& f = Self(self);
        // Keeping the result in a member gives the scan's reads a use.
        f.scanned_ |= f.kernels_.scan_both(f.in_, f.out_, kBlock);
    }

    bool silent_;
    std::unique_ptr<qvhost::Instance> instance_;
    const refkernels::Kernels& kernels_;
    std::unique_ptr<hall8ref::Network> net_;
    // Must stay declared before in_ and out_, which are initialised from it and point into it.
    refkernels::Blocks blocks_;  // the references' input and output
    float* const in_;
    float* const out_;
    uint32_t scanned_ = 0;
};

std::unique_ptr<Fixture> MakeFixture(bool silent, std::string* error) {
    qvhost::InstanceOptions options;
    // Silence for the block StartInstance runs; the fixture's constructor then writes the row's
    // real input over it. Size and damp match the values passed to the reference kernels.
    options.initial[kInput] = qvhost::PinValue::Float(0.0f);
    options.initial[kSize] = qvhost::PinValue::Float(kSizeValue);
    options.initial[kDamp] = qvhost::PinValue::Float(kDampValue);
    auto instance = StartInstance("hall8", options, error);
    if (instance == nullptr) return nullptr;
    return std::make_unique<ReverbFixture>(silent, std::move(instance));
}

}  // namespace

void AddHall8Rows(std::vector<Row>& rows) {
    rows.push_back({"hall8 processing (noise)",
                    {{"fast-form reverb", {0}, 1.0}, {"straightforward reverb", {1}, 0.0}},
                    [](std::string* error) { return MakeFixture(false, error); }});
    // A goal of 1.2 lets idle cost a fifth more than the copy: against 0.10 ns per sample, up to
    // 0.12 meets it.
    rows.push_back({"hall8 idle (silence)", {{"float copy", {0}, 1.2}, {"scan of both buffers", {1}, 0.0}},
                    [](std::string* error) { return MakeFixture(true, error); }});
}

}  // namespace qvmbench
