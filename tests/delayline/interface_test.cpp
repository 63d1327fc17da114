// What the host reads from the delay plug-in: identity, pins, the GUI side,
// the process-function descriptor and the frame's failed-check reports.
#include <cctype>
#include <cstring>
#include <string>

#include "check_reports.h"
#include "delay_harness.h"
#include "interface_checks.h"
#include "qvtest.h"

namespace delaytest {
namespace {

using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Source;

TEST(Identity, NamesTheModuleAndItsFeatures) {
    QVModuleInfo info{};
    ASSERT_EQ(DelayPlugin()->GetModuleProperties(0, &info), 1);
    EXPECT_STREQ(info.id, "WF_Delay");
    EXPECT_STREQ(info.name, "FAST_Delay_Lne_WF2003");
    EXPECT_EQ(info.sdk_version, 2230);
    EXPECT_EQ(info.info_flags, 0);
    const std::string about = info.about;
    EXPECT_EQ(about.substr(0, about.find('\n')), "Delay Line");
    for (const char* feature :
         {"2.0", "seconds", "milliseconds", "samples", "interpolated", "sample-accurate", "on/off",
          "maximum delay", "384 kHz", "adaptive processing"}) {
        EXPECT_NE(about.find(feature), std::string::npos) << feature;
    }
}

TEST(Identity, OtherIndicesAndNullRecordsWriteNothing) {
    QVModuleInfo info;
    // The pattern fills the whole struct, padding included, and the reference copy is made with
    // memcpy, so the later memcmp can cover all of its bytes.
    std::memset(&info, 0x5A, sizeof info);
    QVModuleInfo untouched;
    std::memcpy(&untouched, &info, sizeof info);
    EXPECT_EQ(DelayPlugin()->GetModuleProperties(1, &info), 0);
    EXPECT_EQ(DelayPlugin()->GetModuleProperties(-1, &info), 0);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
    // Index 0 is the valid one, so here the null record alone must lead to the answer 0.
    EXPECT_EQ(DelayPlugin()->get_module_properties_entry()(0, nullptr), 0);
}

TEST(Pins, TableAsTheHostReadsIt) {
    qvtest::ExpectPinTable(DelayPlugin()->description().pins, {
        {"Audio_In", DR_IN, DT_FSAMPLE, "0", nullptr, 0x200},
        {"Delay_Time", DR_IN, DT_FSAMPLE, "1.000", nullptr, 0},
        {"Fbk +/-10", DR_IN, DT_FSAMPLE, "0.000", "10,-10,10,-10", 0},
        {"Mode", DR_IN, DT_CHOICE, "1", "Static Time,Modulated Time", 0},
        {"Active", DR_IN, DT_CHOICE, "0", "OFF,ON", 0},
        {"Dly_Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
        {"Max Delay(s)", DR_PARAMETER, DT_CHOICE, "2",
         "10.920=0,5.460,2.730,1.360,0.680,0.340,0.170,0.085 (4096sm),0.040 (2048sm),"
         "0.020 (1024sm),0.010 (512sm),0.005 (256sm)",
         0},
        {"Time Mode", DR_IN, DT_CHOICE, "0", "Time(s),Time(ms),Samples", 0},
    });
    auto instance = Make(Patch{});
    ASSERT_NE(instance, nullptr);
    QVPinProperties past{};
    // Index 8 is the first past the eight pins, 0 to 7. The record starts zeroed and must still be
    // zero after the call, so a refused query may not leave partial data behind.
    EXPECT_EQ(instance->Dispatch(OP_GET_PIN_PROPERTIES, 8, 0, &past), 0);
    QVPinProperties zero{};
    EXPECT_EQ(std::memcmp(&past, &zero, sizeof past), 0);
}

TEST(Record, CarriesTheMagicAndTheTwelveByteProcessReference) {
    auto instance = Make(Patch{});
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->Record().magic, 0x5746444C);
    EXPECT_EQ(instance->Record().version, 1);
    QVProcessFunctionInfo descriptor{};
    ASSERT_TRUE(instance->ProcessFunctionInfo(&descriptor));
    EXPECT_EQ(descriptor.one, 1);
    EXPECT_EQ(descriptor.reference_size, 12);
    // This opcode answers 0 although the identity gives 2230 as the SDK version, so the version
    // has to be read from there.
    EXPECT_EQ(instance->Dispatch(OP_FRAME_VERSION), 0);
}

TEST(MakeModule, AnswersOnlyIndexZeroForKindsOneAndTwo) {
    auto plugin = DelayPlugin();
    // Each pair breaks one condition: index 1 or -1 with an accepted kind, or index 0 with a kind
    // just outside 1 and 2.
    for (auto [index, kind] :
         {std::pair{1, 1}, std::pair{1, 2}, std::pair{0, 0}, std::pair{0, 3}, std::pair{-1, 1}}) {
        EXPECT_EQ(plugin->MakeModule(index, kind), nullptr) << index << ", " << kind;
    }
}

// --- GUI side -------------------------------------------------------------

TEST(GuiSide, RecordAndBaseBehaviourForEveryOpcode) {
    std::string error;
    auto gui = qvhost::GuiInstance::Create(DelayPlugin(), &error);
    ASSERT_NE(gui, nullptr) << error;
    const QVGuiRecord* record = gui->record();
    uint32_t first;
    // memcpy reads the leading four bytes as a number without breaking the aliasing rules. On a
    // little-endian machine 0x5156504D is stored low byte first, as 4D 50 56 51, which is the text
    // MPVQ that the memcmp expects.
    std::memcpy(&first, record, sizeof first);
    EXPECT_EQ(first, 0x5156504Du);
    EXPECT_EQ(std::memcmp(record, "MPVQ", 4), 0);
    EXPECT_EQ(record->version, 1);
    EXPECT_NE(record->object, nullptr);
    EXPECT_EQ(gui->Dispatch(GOP_QUERY), 0);
    char scratch[64] = {};
    for (int32_t opcode : {0, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 100, -1}) {
        EXPECT_EQ(gui->Dispatch(opcode, 1, 2, scratch, 0.5f), 0) << opcode;
    }
    // Checked before Close, so it speaks for the opcodes dispatched above and not for the closing
    // call.
    EXPECT_TRUE(gui->log().empty());
    EXPECT_EQ(gui->Close(), 1);
    EXPECT_TRUE(gui->closed());
}

TEST(GuiSide, ObjectsAreIndependentOfTheProcessingSide) {
    std::string error;
    auto first = qvhost::GuiInstance::Create(DelayPlugin(), &error);
    auto second = qvhost::GuiInstance::Create(DelayPlugin(), &error);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->record(), second->record());
    EXPECT_EQ(first->Close(), 1);
    auto instance = Make(Patch{});  // a processing object beside a live GUI object
    ASSERT_NE(instance, nullptr);
    // The second object must still answer after the first was closed and a processing instance was
    // made, which could fail if they shared state.
    EXPECT_EQ(second->Dispatch(GOP_QUERY), 0);
    EXPECT_EQ(second->Close(), 1);
}

// --- failed checks ----------------------------------------------------------

using qvtest::kGen2FrameFile;
using qvtest::Stderr;

// One report "FILE(LINE): check failed: CONDITION".
void ExpectReport(const std::string& text, const std::string& file, const std::string& condition) {
    // The tail starts at the bracket after the line number and ends with the newline, so a longer
    // condition that merely begins with the expected text does not match.
    const std::string tail = "): check failed: " + condition + "\n";
    bool found = false;
    // Tries the places where the file name is followed by a bracket until one fits, since the text
    // can hold several reports. The digits are skipped and not compared, so moving a check within
    // the frame does not break the tests. In "FILE(57): check failed: false", digits stops at the
    // closing bracket and the tail is compared from there.
    for (size_t at = text.find(file + "("); at != std::string::npos && !found;
         at = text.find(file + "(", at + 1)) {
        size_t digits = at + file.size() + 1;
        const size_t first = digits;
        // isdigit is undefined for negative values other than EOF, hence the cast from char.
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
            ++digits;
        found = digits > first && text.compare(digits, tail.size(), tail) == 0;
    }
    EXPECT_TRUE(found) << "no \"" << file << "(LINE" << tail << "\" in: " << text;
}

// Signal still right after a protocol fault: a 100-sample echo.
void ExpectEchoStillWorks(qvhost::Instance& instance) {
    // The impulse starts at the current clock, which need not be 0, so the echo is looked for
    // relative to it. The caller must have switched the module on and set a delay of 100 samples,
    // as EchoPatch does.
    const uint32_t at = instance.clock();
    std::vector<float> audio(300, 0.0f);
    audio[0] = 1.0f;
    instance.Schedule(PinChange::Value(at, kAudioIn, PinValue::Samples(Source::Buffer(audio))));
    instance.RunFor(300);
    EXPECT_EQ(instance.Output(kDelayOut)[at + 100], 1.0f);
}

Patch EchoPatch() {
    Patch p;
    // In the Samples time mode, the default of Patch, 10.0 gives a delay of 100 samples, so one
    // unit of this input makes ten samples. Active is on and the feedback is 0 by default, so the
    // impulse returns once, at full height.
    p.time = Source::Constant(10.0f);
    return p;
}

TEST(FailedChecks, QueueOpcodesReportFalseAndAnswerZero) {
    auto instance = Make(EchoPatch());
    ASSERT_NE(instance, nullptr);
    instance->RunBlock();
    QvEvent event{};
    event.time_stamp = instance->clock();
    // Starting from -1 makes sure that the expected 0 was returned by the module.
    intptr_t added = -1;
    ExpectReport(Stderr([&] { added = instance->Dispatch(OP_ADD_EVENT, 0, 0, &event); }),
                 kGen2FrameFile, "false");
    EXPECT_EQ(added, 0);
    intptr_t empty = -1;
    ExpectReport(Stderr([&] { empty = instance->Dispatch(OP_EVENTS_EMPTY); }), kGen2FrameFile, "false");
    EXPECT_EQ(empty, 0);
    ExpectEchoStillWorks(*instance);
}

TEST(FailedChecks, EventOffItsStampIsReportedAndStillApplied) {
    Patch p = EchoPatch();
    p.mode = kModulatedTime;
    auto instance = Make(p);
    ASSERT_NE(instance, nullptr);
    instance->RunBlock();
    QvEvent event{};
    // The stamp lies five samples ahead of the clock, so the equality check fails although the
    // event is otherwise valid.
    event.time_stamp = instance->clock() + 5;
    event.event_type = EV_PIN_STATUS;
    event.int_value = PS_STATIC;
    // The pin index travels as an integer in the event's pointer field.
    event.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(kActive));
    ExpectReport(Stderr([&] { instance->DeliverEvent(event); }), kGen2FrameFile,
                 "e->time_stamp == SampleClock()");
    // One report stems from the start-up event and one from the event delivered here, which shows
    // that the failed check did not stop the delivery.
    EXPECT_EQ(instance->OutputStatuses(kDelayOut).size(), 2u);  // "Active" ON seen twice
    ExpectEchoStillWorks(*instance);
}

TEST(FailedChecks, StatusBeforeOpenIsReportedAndIgnored) {
    qvhost::InstanceOptions options;
    options.open = false;
    // With no start-up events and Open held back, the event below is the first the module gets,
    // and its pin lookup finds no pin table.
    options.initial_status_events = false;
    auto instance = qvtest::CreateInstance(DelayPlugin(), options);
    ASSERT_NE(instance, nullptr);
    QvEvent event{};
    event.event_type = EV_PIN_STATUS;
    event.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(kActive));
    ExpectReport(Stderr([&] { instance->DeliverEvent(event); }), kGen2FrameFile, "m_pins != 0");
    EXPECT_TRUE(instance->OutputStatuses(kDelayOut).empty());
    instance->Open();
}

TEST(FailedChecks, ValueAtClockOnANonSamplePinIsReported) {
    // The delay reads values only from its sample inputs, so a probe built on
    // the same frame with the same plug-in settings makes the faulty call.
    auto probe = qvtest::LoadTestPlugin("fx_delayline_value_probe");
    ASSERT_NE(probe, nullptr);
    qvhost::InstanceOptions options;
    auto instance = qvtest::CreateInstance(probe, options);
    ASSERT_NE(instance, nullptr);
    const std::string text = Stderr([&] { instance->RunBlock(); });
    ExpectReport(text, "..\\qv_sdk2\\QVPin", "m_datatype == DT_FSAMPLE");
    instance->RunBlock();
    // Two blocks of 64 samples make 128, so the block after the report ran in full.
    EXPECT_EQ(instance->Output(1).size(), 128u);  // still processing
}

TEST(HostPins, MoreHostPinsThanDescribedAreHarmless) {
    qvhost::InstanceOptions options;
    // Two more than the eight described pins. No Patch is used here, so Active, Delay_Time and
    // Time Mode are set by hand to give the 100-sample echo that the closing check needs.
    options.host_pin_count = 10;
    options.initial[kActive] = PinValue::Choice(kOn);
    options.initial[kDelayTime] = PinValue::Samples(Source::Constant(10.0f));
    options.initial[kTimeMode] = PinValue::Choice(kSamples);
    auto instance = qvtest::CreateInstance(DelayPlugin(), options);
    ASSERT_NE(instance, nullptr);
    ExpectEchoStillWorks(*instance);
}

}  // namespace
}  // namespace delaytest
