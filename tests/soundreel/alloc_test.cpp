// No allocation inside process calls once the file is loaded. The counter
// replaces the global allocation functions, which the Linux plug-in shares;
// the statically linked .qvm has its own, so this suite is built for Linux
// only.
#include "alloc_counter.h"
#include "soundreel_fixture.h"

namespace srtest {
namespace {

using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

TEST_F(SoundReelTest, ProcessCallsAllocateNothingAfterTheFileIsLoaded) {
    if (!alloccount::Available()) GTEST_SKIP() << "operator new cannot be replaced for the plug-in here";
    auto reel = Start(Wav("a.wav", {2, 44100, 20000}),
                      {{kPitch, PinValue::Samples(Source::Generator(
                                    [](std::uint32_t c) { return 0.5f + (c % 977) * 1e-4f; }))}});
    reel->RunBlock();  // loads the file and fills the window
    ASSERT_NE(At(*reel, kOutL, 63), 0.0f);
    alloccount::ResetRealtime();
    // Forward and backward refills, jumps, bound changes, mode switches and
    // a stretch of silence long enough to install the silence watch.
    reel->Schedule(PinChange::Value(3000, kFilePos, Streaming(0.5f)));
    reel->Schedule(PinChange::Value(6000, kDirection, PinValue::Choice(1)));
    reel->Schedule(PinChange::Value(9000, kRepeat, PinValue::Choice(1)));
    reel->Schedule(PinChange::Value(12000, kGateMode, PinValue::Choice(1)));
    reel->Schedule(PinChange::Value(15000, kGate, Streaming(0.0f)));
    reel->Schedule(PinChange::Value(18000, kRewindMode, PinValue::Choice(1)));
    reel->Schedule(PinChange::Value(18000, kGate, Streaming(0.5f)));
    reel->RunFor(30000);
    EXPECT_EQ(alloccount::InRealtime(), 0);
    EXPECT_GT(reel->process_call_count(), 400u);
}

TEST_F(SoundReelTest, AllocationCounterSeesTheLoad) {
    if (!alloccount::Available()) GTEST_SKIP() << "operator new cannot be replaced for the plug-in here";
    alloccount::ResetRealtime();
    auto reel = Start(Wav("a.wav", {2, 44100, 2000}));
    reel->RunBlock();
    // The file object and its conversion buffer.
    EXPECT_GE(alloccount::InRealtime(), 2);
}

}  // namespace
}  // namespace srtest
