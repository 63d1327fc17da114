// The delay's seven process variants at 2000.5 and 24000 samples, and the
// long echo in the largest ring. A fixed delay is held to its floor, the
// slower of its arithmetic (the variant's per-sample sum over contiguous
// cache-resident arrays) and its memory traffic (the same stretches moved
// through a ring of the same size with block copies); the short static
// delay also to a float copy of the block. A moving delay is held to the
// plain per-sample loop of its own arithmetic.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "delayline_cases.h"
#include "reference_kernels.h"
#include "rows_support.h"

namespace qvmbench {

namespace {

using namespace delaylinecases;

// Holds one running module instance together with the inputs, rings and block arrays its reference
// kernels work on. Module() times the instance, and References() pairs this object with one static
// function per yardstick, so the fixture must stay alive and in place while those subjects are in
// use.
class DelayFixture : public Fixture {
public:
    // The instance must already have run, because its input buffers are copied here once. Sizes
    // come from the parameter c, and the block pointers are taken from blocks_, which is declared
    // before them and so is built first.
    DelayFixture(const Case& c, std::vector<Yardstick> yardsticks,
                 std::unique_ptr<qvhost::Instance> instance)
        : case_(c),
          yardsticks_(std::move(yardsticks)),
          instance_(std::move(instance)),
          kernels_(Kernels()),
          loop_ring_(RingSize(c.max_delay)),
          copy_ring_(RingSize(c.max_delay)),
          blocks_(kBlockCount, kBlock + 1),
          in_(blocks_[0]),
          out_(blocks_[1]),
          stored_(blocks_[2]),
          history_(blocks_[3]) {
        // The references read exactly the inputs the module reads.
        std::copy_n(instance_->Buffer(kAudioIn), kBlock, in_);
        time_.assign(instance_->Buffer(kDelayTime), instance_->Buffer(kDelayTime) + kBlock);
        gain_.assign(instance_->Buffer(kFeedback), instance_->Buffer(kFeedback) + kBlock);
        // Runs to kBlock inclusive: interpolating between neighbours takes one more stored sample
        // than it gives out.
        for (int32_t n = 0; n <= kBlock; ++n) history_[n] = Noise(static_cast<uint32_t>(n), 2);
        // Only the first delay value is split, which describes the whole block just when the delay
        // is fixed. 2000.5 samples become whole_ 2000 and fraction_ 0.5. The moving-delay loops
        // read time_ sample by sample instead.
        const float delay = time_[0] * kTimeScale;
        whole_ = static_cast<int32_t>(delay);
        fraction_ = delay - static_cast<float>(whole_);
    }

    Subject Module() override { return ProcessSubject(*instance_); }

    // Subjects keep the order of yardsticks_, which is the order MakeRow numbers its lines by.
    // Reordering one without the other would compare the module with the wrong kernel.
    std::vector<Subject> References() override {
        std::vector<Subject> subjects;
        for (Yardstick y : yardsticks_) subjects.push_back({CallFor(y), this, kBlock});
        return subjects;
    }

    // Only the instance's log is cleared. The reference rings are not reset here and carry their
    // contents from call to call.
    void Prepare(int32_t) override { instance_->ClearLog(); }

private:
    using Call = void (*)(void* self);
    // A subject holds a plain function pointer, which cannot capture, so the fixture travels as
    // the untyped self that References() stored.
    static DelayFixture& Self(void* self) { return *static_cast<DelayFixture*>(self); }

    // Maps a yardstick to the kernel matching this variant's mode and feedback. The plain loop
    // leaves the switch and is chosen below it.
    Call CallFor(Yardstick y) const {
        const Variant& v = case_.variant;
        const bool feedback = v.still_feedback != 0.0f;
        switch (y) {
        case Yardstick::kArithmetic:
            if (v.static_mode) return feedback ? StaticFeedbackSum : StaticSum;
            return feedback ? InterpolatedFeedbackSum : InterpolatedSum;
        case Yardstick::kMemory: return Stretches;
        case Yardstick::kCopy: return Copy;
        case Yardstick::kPlainLoop: break;
        }
        // Streaming feedback is tested first, so it wins whatever still_feedback holds.
        // PlainLoopName tests in the same order, which keeps a line's label in step with the loop
        // it times.
        if (v.feedback_streams) return InterpolatedStreamedFeedbackLoop;
        return feedback ? InterpolatedFeedbackLoop : InterpolatedLoop;
    }

    static void Copy(void* self) {
        DelayFixture& f = Self(self);
        f.kernels_.copy(f.out_, f.in_, kBlock);
    }
    // The sums read history_ straight through instead of a ring, so no wrap-around or distant
    // memory enters the arithmetic floor.
    static void StaticSum(void* self) {
        DelayFixture& f = Self(self);
        f.kernels_.static_sum(f.in_, f.history_, f.stored_, f.out_,
                              kBlock);
    }
    // Takes the gain per sample from gain_, whereas the interpolated feedback sum below takes one
    // constant for the block.
    static void StaticFeedbackSum(void* self) {
        DelayFixture& f = Self(self);
        f.kernels_.static_feedback_sum(f.in_, f.history_, f.gain_.data(), f.stored_, f.out_,
                                       kBlock);
    }
    static void InterpolatedSum(void* self) {
        DelayFixture& f = Self(self);
        f.kernels_.interpolated_sum(f.in_, f.history_, f.stored_,
                                    f.out_, kBlock, f.fraction_);
    }
    static void InterpolatedFeedbackSum(void* self) {
        DelayFixture& f = Self(self);
        f.kernels_.interpolated_feedback_sum(f.in_, f.history_, f.stored_,
                                             f.out_, kBlock, f.fraction_,
                                             f.case_.variant.still_feedback);
    }
    // An interpolating variant moves one extra sample, because each output needs two neighbours.
    // That is why the blocks are kBlock + 1 long.
    static void Stretches(void* self) {
        DelayFixture& f = Self(self);
        const int32_t extra = f.case_.variant.static_mode ? 0 : 1;
        f.kernels_.ring_stretches(f.copy_ring_.ring, f.in_, f.out_, kBlock, f.whole_,
                                  extra);
    }
    // Gets the raw pin values and the scale, so converting the time to samples is part of the
    // timed loop, as is splitting it.
    static void InterpolatedLoop(void* self) {
        DelayFixture& f = Self(self);
        f.kernels_.interpolated_loop(f.loop_ring_.ring, f.in_, f.out_, kBlock,
                                     f.time_.data(), kTimeScale);
    }
    static void InterpolatedFeedbackLoop(void* self) {
        DelayFixture& f = Self(self);
        f.kernels_.interpolated_feedback_loop(f.loop_ring_.ring, f.in_, f.out_,
                                              kBlock, f.time_.data(), kTimeScale,
                                              f.case_.variant.still_feedback);
    }
    static void InterpolatedStreamedFeedbackLoop(void* self) {
        DelayFixture& f = Self(self);
        f.kernels_.interpolated_streamed_feedback_loop(f.loop_ring_.ring, f.in_,
                                                       f.out_, kBlock, f.time_.data(),
                                                       kTimeScale, f.gain_.data());
    }

    Case case_;
    std::vector<Yardstick> yardsticks_;
    std::unique_ptr<qvhost::Instance> instance_;
    const refkernels::Kernels& kernels_;
    // Both have the size for the case's largest delay. They are separate so that the block copies
    // and the per-sample loops each keep their own ring state.
    refkernels::RingBuffer loop_ring_, copy_ring_;
    // The block arrays of the references: input, output (a sample longer for
    // the interpolating stretch), the stored samples and the samples read.
    static constexpr int32_t kBlockCount = 4;
    // Owns the memory the four pointers below refer to, so it has to stay declared ahead of them.
    refkernels::Blocks blocks_;
    float* const in_;
    float* const out_;
    float* const stored_;
    float* const history_;
    // Copies of the module's delay time and feedback inputs, one value per sample. The times are
    // in pin units until multiplied by kTimeScale.
    std::vector<float> time_, gain_;
    int32_t whole_ = 0;
    float fraction_ = 0.0f;
};

// Returns null as soon as loading or creating fails, having passed error to the call that failed.
std::unique_ptr<Fixture> MakeFixture(const Case& c, const std::vector<Yardstick>& yardsticks,
                                     std::string* error) {
    auto plugin = LoadPlugin("delayline", error);
    if (plugin == nullptr) return nullptr;
    qvhost::InstanceOptions options;
    options.sample_rate = kSampleRate;
    options.block_size = kBlock;
    options.initial = CasePins(c);
    auto instance = qvhost::Instance::Create(plugin, options, error);
    if (instance == nullptr) return nullptr;
    // Has to come before the fixture is built, since its constructor copies these buffers.
    instance->RunFor(4 * kBlock);  // statuses delivered, buffers filled
    return std::make_unique<DelayFixture>(c, yardsticks, std::move(instance));
}

// The "0.5" is fixed text, used for any nonzero still_feedback, so a case with another amount
// needs a new label here.
std::string PlainLoopName(const Variant& v) {
    std::string name = v.static_mode ? "plain static loop" : "plain interpolating loop";
    if (v.feedback_streams) return name + ", streaming feedback";
    if (v.still_feedback != 0.0f) return name + ", feedback 0.5";
    return name;
}

// A line per yardstick (YardsticksOf lists the floors first), and the floor.
Row MakeRow(const Case& c) {
    Row row;
    row.name = std::string("delayline ") + c.variant.name + " " + c.delay;
    const std::vector<Yardstick> yardsticks = YardsticksOf(c);
    for (int i = 0; i < static_cast<int>(yardsticks.size()); ++i) {
        switch (yardsticks[i]) {
        case Yardstick::kArithmetic:
            // The pair assumes the memory yardstick directly follows the arithmetic one. With
            // arithmetic, memory and copy at 0, 1 and 2, the floor line uses {0, 1}, and the
            // single lines use {0}, {1} and {2}.
            row.lines.push_back({"floor", {i, i + 1}, kFloorGoal});
            row.lines.push_back({"arithmetic floor", {i}, 0.0});
            break;
        case Yardstick::kMemory: row.lines.push_back({"memory floor", {i}, 0.0}); break;
        case Yardstick::kCopy: row.lines.push_back({"float copy", {i}, 2.0}); break;
        case Yardstick::kPlainLoop:
            row.lines.push_back({PlainLoopName(c.variant), {i}, 1.0});
            break;
        }
    }
    // Captures by value, because the list is local and the row outlives this call. Nothing is
    // loaded until make is called.
    row.make = [c, yardsticks](std::string* error) { return MakeFixture(c, yardsticks, error); };
    return row;
}

}  // namespace

// Appends one row per case in the order of Cases(), leaving rows already in the list untouched.
void AddDelaylineRows(std::vector<Row>& rows) {
    for (const Case& c : Cases()) rows.push_back(MakeRow(c));
}

}  // namespace qvmbench
