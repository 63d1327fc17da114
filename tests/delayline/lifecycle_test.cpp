// "Active", "Max Delay(s)", "Time Mode", Resume and the ring buffer's life.
#include <cmath>
#include <vector>

#include "alloc_probe.h"
#include "delay_harness.h"
#include "delay_model.h"
#include "qvtest.h"

namespace delaytest {
namespace {

using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

// The allocation probe reports bytes while buffer lengths are counted in samples, so expected
// sizes are multiplied by this.
constexpr size_t kFloat = sizeof(float);

// Keeps the logged values in order and drops everything else in each entry, so the tests check
// which statuses were reported and in what sequence, not when.
std::vector<int32_t> StatusValues(const qvhost::Instance& instance) {
    std::vector<int32_t> values;
    for (const qvhost::LogEntry& e : instance.OutputStatuses(kDelayOut)) values.push_back(e.value);
    return values;
}

// An impulse at `at`, delayed by `delay` whole samples ("Samples" mode).
Patch Echo(size_t length, size_t at, float delay) {
    Patch p;
    p.audio = Source::Buffer(Impulse(length, at));
    // Samples mode multiplies the pin value by 10, so a delay of 300 samples is sent as 30.0.
    p.time = Source::Constant(delay / 10.0f);
    return p;
}

class AllocationWatch : public testing::Test {
protected:
    // Skipping here keeps the test bodies from running. Without it, a probe that sees nothing
    // would return an empty list, and the test expecting no allocation would pass without proving
    // anything.
    void SetUp() override {
        if (!allocprobe::SeesPlugin()) {
            GTEST_SKIP() << "the plug-in's allocations cannot be watched in this build";
        }
    }
};

// --- switched off -----------------------------------------------------------

TEST_F(AllocationWatch, DefaultPlacementOutputsOneBlockOfSilenceSleepsAndHasNoBuffer) {
    qvhost::InstanceOptions options;  // every pin at its described default: "Active" OFF
    options.block_size = 64;
    // The noise stays between 0.1 and 1.0, so zeros at the output cannot come from a silent input.
    options.initial[kAudioIn] = PinValue::Samples(Source::Buffer(Noise(1000, 1, 0.1f, 1.0f)));
    // Armed before the instance exists, so allocations made while it is created and opened count
    // as well as those made while it runs.
    allocprobe::Arm(1024);
    auto instance = qvtest::CreateInstance(DelayPlugin(), options);
    ASSERT_NE(instance, nullptr);
    instance->RunFor(640);
    EXPECT_TRUE(allocprobe::Disarm().empty());

    EXPECT_EQ(StatusValues(*instance), std::vector<int32_t>{PS_ONE_CHANGE});
    const std::vector<float>& out = instance->Output(kDelayOut);
    ASSERT_EQ(out.size(), 640u);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    // 640 samples would be ten blocks of 64. Only the first is processed, after which the module
    // sleeps from sample 64 onward.
    ASSERT_EQ(instance->process_calls().size(), 1u);
    EXPECT_EQ(instance->process_calls()[0].frames, 64);
    EXPECT_FALSE(instance->SleptAt(63));
    EXPECT_TRUE(instance->SleptAt(64));
    EXPECT_TRUE(instance->SleptAt(639));
}

TEST_F(AllocationWatch, SwitchingOnCreatesOneBufferSizedForRateAndIndex) {
    struct Case {
        float rate;
        int32_t maxDelay;
        size_t samples;
    };
    // The expected lengths follow 524288 halved once per index step, then doubled for each
    // doubling of the rate range above 48 kHz. Index 11 at 192 kHz gives 524288 / 2048 = 256,
    // times 4 = 1024. The pair 48000 and 48001 pins the edge: one hertz more doubles the buffer.
    // The last case is exactly 1024 bytes, the value passed to the probe, so that size has to be
    // recorded too.
    for (const Case& c :
         {Case{44100.0f, 2, 131072}, Case{96000.0f, 2, 262144}, Case{48000.0f, 0, 524288},
          Case{48001.0f, 0, 1048576}, Case{192000.0f, 11, 1024}, Case{384000.0f, 0, 4194304},
          Case{44100.0f, 11, 256}}) {
        Patch p;
        p.sampleRate = c.rate;
        p.maxDelay = c.maxDelay;
        allocprobe::Arm(1024);
        Output(p, 64);
        EXPECT_EQ(allocprobe::Disarm(), std::vector<size_t>{c.samples * kFloat})
            << c.rate << " Hz, index " << c.maxDelay;
    }
}

// The index change at 100 arrives while the module is off and must not allocate; only the
// switch-on at 200 does, using the latest index. The impulse at 300 comes after both events, so it
// is stored in the new buffer.
TEST_F(AllocationWatch, MaxDelayChangedWhileOffGivesOneBufferOfTheNewSizeAtSwitchOn) {
    Patch p = Echo(1000, 300, 300.0f);
    p.active = kOff;
    allocprobe::Arm(1024);
    auto instance = Make(p);
    instance->Schedule(PinChange::Value(100, kMaxDelay, PinValue::Choice(11)));
    instance->Schedule(PinChange::Value(200, kActive, PinValue::Choice(kOn)));
    instance->RunFor(1000);
    EXPECT_EQ(allocprobe::Disarm(), std::vector<size_t>{256 * kFloat});
    // 300 samples in a 256-sample buffer act as 44.
    const std::vector<float>& out = instance->Output(kDelayOut);
    EXPECT_EQ(out[344], 1.0f);
    // Sample 600 is where the impulse would emerge if the delay of 300 were not wrapped.
    EXPECT_EQ(out[600], 0.0f);
    EXPECT_EQ(StatusValues(*instance), (std::vector<int32_t>{PS_ONE_CHANGE, PS_STREAMING}));
}

// The impulse is stored at 450 and due at 550, on either side of the event at 500. It survives
// only if setting the same index again neither replaces nor clears the buffer.
TEST_F(AllocationWatch, MaxDelayAtTheAllocatedIndexKeepsBufferAndSignal) {
    Patch p = Echo(1000, 450, 100.0f);
    allocprobe::Arm(1024);
    auto instance = Make(p);
    instance->Schedule(PinChange::Value(500, kMaxDelay, PinValue::Choice(2)));
    instance->RunFor(1000);
    EXPECT_EQ(allocprobe::Disarm(), std::vector<size_t>{131072 * kFloat});
    EXPECT_EQ(instance->Output(kDelayOut)[550], 1.0f);
}

TEST_F(AllocationWatch, BufferThatCannotBeHadKeepsTheModuleSilentUntilOneCan) {
    Patch p = Echo(3000, 2000, 10.0f);
    p.maxDelay = 0;  // 2 MiB: refused
    p.audio = Source::Buffer([] {
        std::vector<float> v = Noise(3000, 2, 0.5f, 1.0f);
        // The marker of 5.0 lies outside the noise range of 0.5 to 1.0, so finding it at 2010
        // identifies this very sample, delayed by 10.
        v[2000] = 5.0f;
        return v;
    }());
    // The second argument caps what can be allocated at 1 MiB. The 2 MiB buffer of index 0 is over
    // it, while the 1024 bytes of index 11 fit, so the later index change succeeds with the cap
    // still in force.
    allocprobe::Arm(1024, 1 << 20);
    auto instance = Make(p);
    instance->RunFor(1000);
    // Switched on without a buffer: silence, reported as a last change, sleep.
    EXPECT_EQ(StatusValues(*instance), std::vector<int32_t>{PS_ONE_CHANGE});
    EXPECT_TRUE(instance->SleptAt(999));
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(instance->Output(kDelayOut)[i], 0.0f) << i;

    // A size that can be had brings the signal back.
    instance->Schedule(PinChange::Value(1500, kMaxDelay, PinValue::Choice(11)));
    instance->RunFor(2000);
    allocprobe::Disarm();
    EXPECT_EQ(StatusValues(*instance), (std::vector<int32_t>{PS_ONE_CHANGE, PS_STREAMING}));
    EXPECT_EQ(instance->Output(kDelayOut)[2010], 5.0f);
}

// --- switched on ------------------------------------------------------------

TEST(Active, OnAgainWhileOnKeepsTheSignalAndReportsStreamingAgain) {
    // The repeated switch-on at 500 falls between storing the impulse at 400 and its output at
    // 600, so a cleared buffer would show as a missing echo.
    Patch p = Echo(1000, 400, 200.0f);
    auto instance = Make(p);
    instance->Schedule(PinChange::Value(500, kActive, PinValue::Choice(kOn)));
    instance->RunFor(1000);
    EXPECT_EQ(instance->Output(kDelayOut)[600], 1.0f);
    EXPECT_EQ(StatusValues(*instance), (std::vector<int32_t>{PS_STREAMING, PS_STREAMING}));
}

// The impulse stored at 100 is due at 400, after the module is on again at 300. Any content
// surviving the off period would therefore be heard there.
TEST(Active, OffFreesTheSignalAndOnAgainStartsSilent) {
    Patch p = Echo(1000, 100, 300.0f);
    auto instance = Make(p);
    instance->Schedule(PinChange::Value(200, kActive, PinValue::Choice(kOff)));
    instance->Schedule(PinChange::Value(300, kActive, PinValue::Choice(kOn)));
    instance->RunFor(1000);
    const std::vector<float>& out = instance->Output(kDelayOut);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(StatusValues(*instance),
              (std::vector<int32_t>{PS_STREAMING, PS_ONE_CHANGE, PS_STREAMING}));
}

// Same timing as the test that repeats the allocated index, but index 3 differs from the one in
// use, so the impulse stored at 450 is lost and nothing emerges at 550.
TEST(MaxDelay, ANewIndexWhileOnStartsANewSilentBuffer) {
    Patch p = Echo(1000, 450, 100.0f);
    auto instance = Make(p);
    instance->Schedule(PinChange::Value(500, kMaxDelay, PinValue::Choice(3)));
    instance->RunFor(1000);
    EXPECT_EQ(instance->Output(kDelayOut)[550], 0.0f);
}

TEST(MaxDelay, APatchsStoredIndexSizesTheFirstBuffer) {
    // "Max Delay(s)" delivered before Open is the patch's own setting.
    Patch p = Echo(400, 0, 300.0f);
    p.maxDelay = 11;
    const std::vector<float> out = Output(p, 400);
    // The delay of 300 wraps to 300 - 256 = 44. A larger buffer would put the impulse at 300
    // instead, which the next check rules out.
    EXPECT_EQ(out[44], 1.0f);
    EXPECT_EQ(out[300], 0.0f);
}

TEST(TimeMode, ChangeWhileOnRescalesAtOnceAndKeepsTheStoredSignal) {
    // 0.1 on "Delay_Time": 1 sample, then 1 ms = 44.1 samples at 44.1 kHz.
    Patch p;
    p.audio = Source::Buffer(Impulse(200, 0));
    p.time = Source::Constant(0.1f);
    auto instance = Make(p);
    instance->Schedule(PinChange::Value(5, kTimeMode, PinValue::Choice(kMilliseconds)));
    instance->RunFor(200);
    const std::vector<float>& out = instance->Output(kDelayOut);
    EXPECT_EQ(out[1], 1.0f);
    // The impulse stored at 0 is now read 44.1 samples back. Interpolation gives 0.9 of it at
    // sample 44 and the remaining 0.1 at 45. The tolerance is there because 0.1 has no exact float
    // form.
    EXPECT_NEAR(out[44], 0.9, 1e-5);
    EXPECT_NEAR(out[45], 0.1, 1e-5);
    EXPECT_EQ(out[46], 0.0f);
}

TEST(DelayTime, OneChangeHoldsTheValueAtThatSample) {
    const size_t length = 2000;
    delaymodel::Inputs in;
    in.audio = Noise(length, 21, -1.0f, 1.0f);
    in.time = Noise(length, 22, 2.0f, 25.0f);
    in.gain.assign(length, 0.0f);
    in.heldGain = in.gain;
    in.heldTime = in.time;  // streaming until 700, then held at its sample 700
    // The source keeps moving after 700, so a module that went on reading the pin per sample would
    // depart from this model.
    for (size_t n = 700; n < length; ++n) in.heldTime[n] = in.time[700];
    in.callStart.assign(length, false);
    in.scale = 10.0f;
    in.bufferSize = 131072;

    Patch p;
    p.audio = Source::Buffer(in.audio);
    p.time = Source::Buffer(in.time, PS_STREAMING);
    auto instance = Make(p);
    instance->Schedule(PinChange::Status(700, kDelayTime, PS_ONE_CHANGE));
    instance->RunFor(length);
    // The held rule covers the whole run: before 700 the held series equals the streaming one, so
    // one model pass describes both phases. The comparison is bit for bit.
    EXPECT_TRUE(SameBits(instance->Output(kDelayOut),
                         delaymodel::Run({delaymodel::Read::kInterpolated, delaymodel::Taken::kHeld,
                                          delaymodel::Taken::kNone},
                                         in)));
}

// --- Resume -------------------------------------------------------------------

TEST(Resume, ClearsTheStoredSignalWhileOn) {
    // Only the delay of 100 from this patch matters, as its audio is replaced below by two
    // impulses, one on each side of the Resume at sample 50.
    Patch p = Echo(1000, 0, 100.0f);
    p.audio = Source::Buffer([] {
        std::vector<float> v(1000, 0.0f);
        v[0] = 1.0f;
        v[60] = 2.0f;
        return v;
    }());
    auto instance = Make(p);
    instance->RunBlock(50);
    instance->Dispatch(OP_RESUME);
    instance->RunFor(950);
    const std::vector<float>& out = instance->Output(kDelayOut);
    EXPECT_EQ(out[100], 0.0f);  // stored before the clearing
    EXPECT_EQ(out[160], 2.0f);  // stored after it
}

// The impulse at 0 passes while the module is off, so it must not appear after the switch-on at
// 200, even with a Resume in between.
TEST(Resume, WhileOffDoesNothing) {
    Patch p = Echo(1000, 0, 100.0f);
    p.active = kOff;
    auto instance = Make(p);
    instance->RunBlock(64);
    instance->Dispatch(OP_RESUME);
    instance->Schedule(PinChange::Value(200, kActive, PinValue::Choice(kOn)));
    instance->RunFor(936);
    for (float v : instance->Output(kDelayOut)) EXPECT_EQ(v, 0.0f);
}

// --- process calls a host should not make -------------------------------------

TEST(ProcessCall, EmptyAndNegativeLengthsChangeNothing) {
    Patch p = Echo(400, 0, 100.0f);
    // Both modes are run because they are served by different process variants, each of which has
    // to cope with such lengths.
    for (int32_t mode : {kStaticTime, kModulatedTime}) {
        p.mode = mode;
        auto instance = Make(p);
        instance->RunBlock(10);
        // Ten samples are already stored. If a call of length 0 or -5 moved the buffer position,
        // the echo would no longer land exactly on sample 100.
        instance->CallProcess(0, 0);
        instance->CallProcess(0, -5);
        instance->RunFor(390);
        EXPECT_EQ(instance->Output(kDelayOut)[100], 1.0f) << mode;
    }
}

}  // namespace
}  // namespace delaytest
