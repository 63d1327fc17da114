// Frame behaviour, observed through the binary interface on the test-only
// plug-ins in fixtures/, which report what happens inside the frame with
// probe callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "check_reports.h"
#include "fixtures/probe.h"
#include "qvhost.h"
#include "qvtest.h"

namespace {

using qvhost::CallbackLog;
using qvhost::Instance;
using qvhost::InstanceOptions;
using qvhost::LogEntry;
using qvhost::Note;
using qvhost::PinChange;
using qvhost::PinValue;
using qvhost::Plugin;
using qvhost::Source;

// Every test goes through qvtest's loader, so a fixture is chosen by its bare name, such as
// "fx_gen1_r2".
std::shared_ptr<Plugin> LoadFixture(const std::string& name) { return qvtest::LoadTestPlugin(name); }

std::unique_ptr<Instance> Make(const std::string& fixture, InstanceOptions options) {
    return qvtest::CreateInstance(LoadFixture(fixture), options);
}

// The pin number travels in the pointer field, widened through intptr_t so the cast is well
// formed. Status goes in int_value and the raw value in int_value2, so a float has to pass through
// FloatBits first. The remaining fields stay zero.
QvEvent StatusEvent(uint32_t stamp, int32_t pin, int32_t status, int32_t value = 0) {
    QvEvent event{};
    event.time_stamp = stamp;
    event.event_type = EV_PIN_STATUS;
    event.int_value = status;
    event.int_value2 = value;
    event.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(pin));
    return event;
}

// Keeps the bit pattern instead of converting: a plain cast would turn 0.25f into 0. The memcpy
// avoids reading a float through an int pointer, which the aliasing rules forbid.
int32_t FloatBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The probes in the order the fixture sent them, as compact text, e.g.
// "pin 2 s1 v1" or "run 0+30 @1000".
std::vector<std::string> Trace(const CallbackLog& log) {
    // Only the five probe opcodes below leave a line. Other host callbacks, and
    // PROBE_VALUE_AT_CLOCK, are dropped, so tests that need them read the log through
    // qvhost::Callbacks.
    std::vector<std::string> out;
    for (const LogEntry& e : log) {
        if (e.note != Note::kCallback) continue;
        switch (e.opcode) {
        // Offset in the block, frame count, then clock: "run 30+70 @1030" is 70 frames written
        // from offset 30, starting at sample 1030.
        case PROBE_RUN:
            out.push_back("run " + std::to_string(e.index) + "+" + std::to_string(e.value) +
                          " @" + std::to_string(e.ptr));
            break;
        // The value is scaled by 100 and cut to an integer to keep the text free of decimals: 0.25
        // becomes v25, and -1.5 becomes v-150. Status prints as a number: s0 is PS_STATIC, s1
        // PS_ONE_CHANGE and s2 PS_STREAMING.
        case PROBE_PIN_CHANGE:
            out.push_back("pin " + std::to_string(e.index) + " s" + std::to_string(e.value) +
                          " v" + std::to_string(static_cast<int>(e.opt * 100.0f)));
            break;
        case PROBE_STATUS_LATER:
            out.push_back("later " + std::to_string(e.index) + " s" + std::to_string(e.value));
            break;
        case PROBE_MEMBER_CALL:
            out.push_back("member @" + std::to_string(e.ptr));
            break;
        case PROBE_CALLBACK:
            out.push_back("callback " + std::to_string(e.value));
            break;
        default:
            break;
        }
    }
    return out;
}

size_t Count(const CallbackLog& log, int32_t opcode) { return qvhost::Callbacks(log, opcode).size(); }

// Start-up status events are turned off because the tests count and order pin probes, and events
// they did not send themselves would mix with those.
InstanceOptions Quiet(int32_t block, uint32_t start = 0) {
    InstanceOptions options;
    options.block_size = block;
    options.start_clock = start;
    options.initial_status_events = false;
    return options;
}

// ---------------------------------------------------------------------------
// First generation
// ---------------------------------------------------------------------------

TEST(FirstGeneration, CutsABlockAtEveryEventAndKeepsArrivalOrder) {
    // The block covers samples 1000 to 1099, so the first event falls on its first sample, two
    // fall inside it and the last falls just after it.
    auto fx = Make("fx_gen1_r2", Quiet(100, 1000));
    fx->ClearLog();
    fx->DeliverEvent(StatusEvent(1000, 2, PS_ONE_CHANGE, 1));               // choice
    fx->DeliverEvent(StatusEvent(1030, 4, PS_ONE_CHANGE, FloatBits(0.25f)));  // float
    fx->DeliverEvent(StatusEvent(1030, 3, PS_ONE_CHANGE, 5));               // bool
    fx->DeliverEvent(StatusEvent(1100, 2, PS_ONE_CHANGE, 2));
    fx->RunBlock(100);

    // The event at 1000 is applied before any audio, and those at 1030 cut the block into 30 + 70
    // frames. Pin 4 comes before pin 3 because it was delivered first, not because of its number.
    // Each "later" line follows a run and shows a status that was 1 now reading 0.
    const std::vector<std::string> expected = {
        "pin 2 s1 v100", "run 0+30 @1000", "later 2 s0",
        "pin 4 s1 v25",  "pin 3 s1 v100",  "run 30+70 @1030", "later 3 s0"};
    EXPECT_EQ(Trace(fx->log()), expected);
    // The event stamped 1100 is one sample past the end of this block, so it must still be queued.
    EXPECT_EQ(fx->Dispatch(OP_EVENTS_EMPTY), 0);

    // The module's clock ended at 1100: the waiting event comes first.
    fx->ClearLog();
    fx->RunBlock(100);
    ASSERT_GE(Trace(fx->log()).size(), 2u);
    EXPECT_EQ(Trace(fx->log())[0], "pin 2 s1 v200");
    EXPECT_EQ(Trace(fx->log())[1], "run 0+100 @1100");
    EXPECT_EQ(fx->Dispatch(OP_EVENTS_EMPTY), 1);
}

TEST(FirstGeneration, ResumeRestampsEventsLeftBehind) {
    auto fx = Make("fx_gen1_r2", Quiet(100, 1000));
    fx->DeliverEvent(StatusEvent(4000, 2, PS_ONE_CHANGE, 1));
    fx->DeliverEvent(StatusEvent(6000, 2, PS_ONE_CHANGE, 2));
    // The clock jumps past the first event but not the second, so resuming finds one stale stamp
    // and one that still lies ahead.
    fx->SetClock(5000);
    fx->Dispatch(OP_RESUME);
    fx->ClearLog();
    fx->RunFor(1100);  // 5000 … 6099

    std::vector<std::string> trace = Trace(fx->log());
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[0], "pin 2 s1 v100");  // 4000 became 5000
    EXPECT_EQ(trace[1], "run 0+100 @5000");
    // The last of the eleven blocks starts exactly at 6000, so this event cuts nothing and a full
    // 100-frame run follows it.
    const auto at6000 = std::find(trace.begin(), trace.end(), "pin 2 s1 v200");
    ASSERT_NE(at6000, trace.end());
    EXPECT_EQ(*(at6000 + 1), "run 0+100 @6000");  // 6000 stayed 6000
}

TEST(FirstGeneration, ValuesAreStoredByDataTypeBeforeOnPinChange) {
    auto fx = Make("fx_gen1_r2", Quiet(16));
    fx->ClearLog();
    fx->DeliverEvent(StatusEvent(0, 2, PS_STATIC, 0x10002));  // low 16 bits only
    fx->DeliverEvent(StatusEvent(0, 3, PS_STATIC, -7));        // any non-zero is 1
    fx->DeliverEvent(StatusEvent(0, 4, PS_STREAMING, FloatBits(-1.5f)));
    fx->DeliverEvent(StatusEvent(0, 5, PS_ONE_CHANGE, 42));    // text: host is told
    fx->RunBlock();
    const std::vector<std::string> trace = Trace(fx->log());
    ASSERT_GE(trace.size(), 4u);
    // Only the first four lines are compared, since the run and anything after it are not the
    // subject here.
    const std::vector<std::string> head(trace.begin(), trace.begin() + 4);
    // 0x10002 keeps 2 and prints v200, -7 becomes 1 and prints v100. The text pin has no number to
    // show, so its probe prints v-100, and its 42 is looked for in the host callback below.
    EXPECT_EQ(head, (std::vector<std::string>{"pin 2 s0 v200", "pin 3 s0 v100", "pin 4 s2 v-150",
                                              "pin 5 s1 v-100"}));
    const auto text = qvhost::Callbacks(fx->log(), HC_TEXT_CHANGED);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].index, 5);
    EXPECT_EQ(text[0].value, 42);
}

TEST(FirstGeneration, AutoRepeatedPinsGetTheirOwnBuffers) {
    InstanceOptions options = Quiet(32);
    options.host_pin_count = 9;  // seven described, two repeats of "Extra"
    // The four inputs are distinct powers of two, so their sum, 7.5, is exact in float and comes
    // out wrong if a buffer is missing, swapped for another or added twice.
    options.initial[0] = PinValue::Samples(Source::Constant(0.5f));
    options.initial[6] = PinValue::Samples(Source::Constant(1.0f));
    options.initial[7] = PinValue::Samples(Source::Constant(2.0f));
    options.initial[8] = PinValue::Samples(Source::Constant(4.0f));
    auto fx = Make("fx_gen1_r2", options);

    // The log has not been cleared since creation, because the buffer requests are made before the
    // first block runs. Only pin 6 and its two repeats ask this way.
    std::vector<int32_t> asked;
    for (const LogEntry& e : qvhost::Callbacks(fx->log(), HC_PIN_BUFFER)) asked.push_back(e.index);
    EXPECT_EQ(asked, (std::vector<int32_t>{6, 7, 8}));

    fx->RunBlock();
    ASSERT_EQ(fx->Output(1).size(), 32u);
    for (float v : fx->Output(1)) EXPECT_EQ(v, 7.5f);
}

TEST(FirstGeneration, RevisionOneRepeatsTheLastPinWholesale) {
    // Extra host pins copy index, type and member of the last described pin,
    // so an event for host pin 3 reaches the module as pin 1.
    InstanceOptions options = Quiet(16);
    options.host_pin_count = 4;
    auto fx = Make("fx_gen1_r1", options);
    fx->ClearLog();
    fx->DeliverEvent(StatusEvent(0, 3, PS_STREAMING));
    fx->RunBlock();
    ASSERT_FALSE(Trace(fx->log()).empty());
    EXPECT_EQ(Trace(fx->log())[0], "pin 1 s2 v-100");
    const auto changes = qvhost::Callbacks(fx->log(), PROBE_PIN_CHANGE);
    // The probe also carries the data type in its pointer field, which shows that the type was
    // copied along with the index.
    EXPECT_EQ(changes[0].ptr, DT_FSAMPLE);

    // A host that keeps fewer pins than described still gets every described one.
    options.host_pin_count = 0;
    auto small = Make("fx_gen1_r1", options);
    small->ClearLog();
    small->DeliverEvent(StatusEvent(0, 1, PS_STATIC));
    small->DeliverEvent(StatusEvent(0, 3, PS_STATIC));  // no such pin: ignored
    small->RunBlock();
    // Of the two events only the one for pin 1 may reach the module, so a single probe is expected
    // even though the host claimed no pins at all.
    EXPECT_EQ(Count(small->log(), PROBE_PIN_CHANGE), 1u);
}

TEST(FirstGeneration, FrameVersionByRevision) {
    EXPECT_EQ(Make("fx_gen1_r1", Quiet(16))->Dispatch(OP_FRAME_VERSION), 0);
    EXPECT_EQ(Make("fx_gen1_r2", Quiet(16))->Dispatch(OP_FRAME_VERSION), 1000);
}

TEST(FirstGeneration, CallbackEventsRunOnlyForPairsTheModuleMade) {
    auto fx = Make("fx_gen1_r2", Quiet(64));
    fx->ClearLog();
    // A pair the module never allocated is ignored, not called or freed.
    QvEvent bogus{};
    // The address is made up, so a frame that followed it would most likely crash rather than
    // merely fail an expectation.
    bogus.event_type = EV_CALLBACK;
    bogus.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(0x1234));
    fx->DeliverEvent(bogus);
    fx->DeliverEvent(StatusEvent(0, 4, PS_ONE_CHANGE, FloatBits(9.0f)));  // callback at +5
    fx->RunBlock();
    // The value 9 makes the fixture ask for a callback five samples on. The callback acts as an
    // event of its own: it cuts the 64 frames into 5 + 59 and runs between the two parts.
    const std::vector<std::string> expected = {"pin 4 s1 v900", "run 0+5 @0", "later 4 s0",
                                               "callback 7", "run 5+59 @5"};
    EXPECT_EQ(Trace(fx->log()), expected);
}

TEST(FirstGeneration, NullCallbackBuildsExactlyTheDescribedPins) {
    auto plugin = LoadFixture("fx_gen1_r1");
    // The entry point is called directly with a null host callback, so there is no host to ask
    // about pins. The record must be opened before it is given events, as the pins do not exist
    // until then.
    QVModuleRecord1* record = plugin->main_entry()(nullptr);
    ASSERT_NE(record, nullptr);
    record->dispatcher(record, OP_OPEN, 0, 0, nullptr, 0.0f);
    QvEvent event = StatusEvent(0, 1, PS_ONE_CHANGE);
    record->dispatcher(record, OP_ADD_EVENT, 0, 0, &event, 0.0f);
    QvEvent missing = StatusEvent(0, 7, PS_ONE_CHANGE);
    record->dispatcher(record, OP_ADD_EVENT, 0, 0, &missing, 0.0f);
    // Pin 1 is the last described pin and 7 lies beyond it. Closing with the usual answer of 1
    // shows that the frame got through both events.
    EXPECT_EQ(record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

// ---------------------------------------------------------------------------
// Second generation
// ---------------------------------------------------------------------------

TEST(SecondGeneration, GuiOnlyPinsAreSkippedFrom2230On) {
    // Module pin 2 is description 3 ("Mode") in 2230, description 2 ("Out") before.
    for (const char* name : {"fx_gen2_2230", "fx_gen2_2080"}) {
        auto fx = Make(name, Quiet(16));
        fx->ClearLog();
        // Second-generation events act at once inside DeliverEvent, so the probe is already logged
        // without running a block. They must carry the current clock, which is why the stamp is
        // read from the instance.
        fx->DeliverEvent(StatusEvent(fx->clock(), 2, PS_STATIC));
        const auto changes = qvhost::Callbacks(fx->log(), PROBE_PIN_CHANGE);
        ASSERT_EQ(changes.size(), 1u) << name;
        EXPECT_EQ(changes[0].ptr, std::string(name) == "fx_gen2_2230" ? DT_CHOICE : DT_FSAMPLE)
            << name;
    }
}

TEST(SecondGeneration, SettingTheSameProcessFunctionCostsNoHostCall) {
    InstanceOptions options = Quiet(16);
    options.initial[0] = PinValue::Samples(Source::Constant(0.25f, PS_STREAMING));
    auto fx = Make("fx_gen2_2230", options);
    fx->RunBlock();
    EXPECT_EQ(fx->Output(2).back(), 0.25f);

    fx->ClearLog();
    // The host addresses the Mode pin by its description number, 3, while the event uses the
    // module's number, 2, because the GUI-only pin before it is skipped. The event carries no
    // value; the module reads the one stored here.
    fx->SetValue(3, PinValue::Choice(1));  // Negate, installed twice
    fx->DeliverEvent(StatusEvent(fx->clock(), 2, PS_ONE_CHANGE));
    EXPECT_EQ(Count(fx->log(), HC_PROCESS_CHANGED), 1u);
    fx->RunBlock();
    EXPECT_EQ(fx->Output(2).back(), -0.25f);

    fx->ClearLog();
    fx->SetValue(3, PinValue::Choice(0));
    fx->DeliverEvent(StatusEvent(fx->clock(), 2, PS_ONE_CHANGE));
    // A repeated event with Mode unchanged selects the function already in place, so the count
    // must stay at one.
    fx->DeliverEvent(StatusEvent(fx->clock(), 2, PS_ONE_CHANGE));
    EXPECT_EQ(Count(fx->log(), HC_PROCESS_CHANGED), 1u);
    fx->RunBlock();
    EXPECT_EQ(fx->Output(2).back(), 0.25f);
}

TEST(SecondGeneration, OneChangeFallsBackToStaticAfterOnPinChange) {
    auto fx = Make("fx_gen2_2230", Quiet(16));
    fx->ClearLog();
    fx->DeliverEvent(StatusEvent(fx->clock(), 2, PS_ONE_CHANGE));
    fx->RunBlock();
    const std::vector<std::string> trace = Trace(fx->log());
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[0], "pin 2 s1 v0");
    // The line between these two is the run and is left unchecked. What matters is that the status
    // reads 1 during the pin change and 0 once it has been handled.
    EXPECT_EQ(trace[2], "later 2 s0");
}

TEST(SecondGeneration, ValueAtClockReadsTheInputAtTheEventsSample) {
    InstanceOptions options = Quiet(64, 1000);
    // The input equals its own clock in thousandths, so the value read tells which sample it came
    // from: 1.010 for the event's sample, but 1.000 if the start of the block were read.
    options.initial[0] =
        PinValue::Samples(Source::Generator([](uint32_t clock) { return clock * 0.001f; }));
    auto fx = Make("fx_gen2_2230", options);
    fx->Schedule(PinChange::Status(1010, 0, PS_ONE_CHANGE));
    fx->RunBlock();
    const auto values = qvhost::Callbacks(fx->log(), PROBE_VALUE_AT_CLOCK);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].opt, 1010 * 0.001f);
}

TEST(SecondGeneration, MemberCallsArriveAtTheirStampAndForeignOnesAreIgnored) {
    auto fx = Make("fx_gen2_2080", Quiet(64, 200));
    fx->RunBlock();  // 200 … 263
    // The first block leaves the clock at 264, so the change at 300 and the member call it leads
    // to both fall within the 128 samples run below.
    fx->Schedule(PinChange::Value(300, 3, PinValue::Choice(2)));
    fx->ClearLog();
    QvEvent foreign{};
    foreign.time_stamp = fx->clock();
    foreign.event_type = EV_MEMBER_CALL;
    foreign.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(0x4321));
    fx->DeliverEvent(foreign);
    fx->RunFor(128);
    const auto calls = qvhost::Callbacks(fx->log(), PROBE_MEMBER_CALL);
    // A single call proves that the foreign event, stamped with a valid clock, produced none.
    ASSERT_EQ(calls.size(), 1u);
    // The module's own report and the clock noted in the log must agree on 310, ten samples after
    // the change at 300.
    EXPECT_EQ(calls[0].ptr, 310);
    EXPECT_EQ(calls[0].clock, 310u);
}

TEST(SecondGeneration, DescriptorOnlyFrom2230) {
    auto fx = Make("fx_gen2_2230", Quiet(16));
    QVProcessFunctionInfo info{};
    ASSERT_TRUE(fx->ProcessFunctionInfo(&info));
    EXPECT_EQ(info.one, 1);
    EXPECT_EQ(info.reference_size, 16);
    EXPECT_EQ(info.reserved, 0);
    // The reference points at the place where the module keeps its current process function. The
    // bytes are copied out and compared with the function the record holds, so both must name the
    // same one.
    QVProcessFunction stored;
    std::memcpy(&stored, info.reference, sizeof stored);
    EXPECT_EQ(stored, fx->record2()->process_function);
    // The reference lies inside the module object.
    const char* object = static_cast<const char*>(fx->record2()->object);
    EXPECT_GT(static_cast<const char*>(info.reference), object);

    for (const char* older : {"fx_gen2_2080", "fx_gen2_2120"}) {
        // Older frames answer 0, which tells the host that there is no descriptor to read.
        EXPECT_EQ(Make(older, Quiet(16))->Dispatch(OP_PROCESS_FUNCTION_INFO), 0) << older;
    }
}

TEST(SecondGeneration, RecordFieldsAndEntryRules) {
    auto plugin = LoadFixture("fx_gen2_2120");
    // The plug-in holds one module, at index 0, and knows no kind 3. Either mistake gives a null
    // record instead of a default one.
    EXPECT_EQ(plugin->MakeModule(1, QV_KIND_PROCESSING), nullptr);
    EXPECT_EQ(plugin->MakeModule(0, 3), nullptr);
    auto fx = Make("fx_gen2_2120", Quiet(16));
    const qvhost::RecordFields fields = fx->Record();
    EXPECT_EQ(fields.magic, 0x46495832);
    EXPECT_EQ(fields.version, 1);
    EXPECT_NE(fields.dispatcher, nullptr);
    EXPECT_NE(fields.event_function, nullptr);
    EXPECT_EQ(fx->Close(), 1);
}

TEST(SecondGeneration, GuiRecordAnswersWithTheBaseBehaviour) {
    std::string error;
    auto gui = qvhost::GuiInstance::Create(LoadFixture("fx_gen2_2230"), &error);
    ASSERT_TRUE(gui) << error;
    EXPECT_EQ(gui->record()->magic, QV_GUI_MAGIC);
    // Compares the bytes in memory order, a check that does not rely on the value of the constant.
    EXPECT_EQ(std::memcmp(&gui->record()->magic, "MPVQ", 4), 0);
    EXPECT_EQ(gui->record()->version, 1);
    // The arguments are non-zero, so a handler that echoed one of them could not pass for the base
    // answer of 0.
    for (int32_t opcode : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 99}) {
        EXPECT_EQ(gui->Dispatch(opcode, 1, 2), 0) << opcode;
    }
    EXPECT_EQ(gui->Close(), 1);
}

TEST(SecondGeneration, NullCallbackLeavesNoPinTableAndSurvives) {
    auto plugin = LoadFixture("fx_gen2_2230");
    auto* record = static_cast<QVModuleRecord2*>(plugin->make_module_entry()(0, 1, nullptr, nullptr));
    ASSERT_NE(record, nullptr);
    // Unlike the first generation, which builds its described pins in the same situation, this
    // frame opens with no pin table at all.
    record->dispatcher(record, OP_OPEN, 0, 0, nullptr, 0.0f);
    QvEvent event = StatusEvent(0, 0, PS_ONE_CHANGE);
    testing::internal::CaptureStderr();
    record->event_function(record->object, &event);  // no pin: reported, then ignored
    EXPECT_NE(testing::internal::GetCapturedStderr().find("check failed: m_pins != 0"),
              std::string::npos);
    EXPECT_EQ(record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

// ---------------------------------------------------------------------------
// Failed checks
// ---------------------------------------------------------------------------

using qvtest::kGen1FrameFile;
using qvtest::kGen2FrameFile;
using qvtest::Stderr;

// A report reads "file(line): check failed: condition". The part before the line number and the
// part after it are searched for separately, so edits that shift lines in the frame do not break
// the tests. The whole captured text is printed on a mismatch.
void ExpectReport(const std::string& text, const std::string& file, const std::string& condition) {
    const std::string head = file + "(";
    const std::string tail = "): check failed: " + condition + "\n";
    EXPECT_NE(text.find(head), std::string::npos) << text;
    EXPECT_NE(text.find(tail), std::string::npos) << text;
}

TEST(FailedChecks, FirstGenerationReportsAndCarriesOn) {
    auto fx = Make("fx_gen1_r2", Quiet(16, 100));
    ExpectReport(Stderr([&] { fx->CallProcess(0, 0); }), kGen1FrameFile, "sampleFrames > 0");

    // An event stamped in the past is applied at the current clock.
    fx->ClearLog();
    ExpectReport(Stderr([&] { fx->DeliverEvent(StatusEvent(50, 2, PS_ONE_CHANGE, 1)); }),
                 kGen1FrameFile, "p_event->time_stamp >= SampleClock()");
    fx->RunBlock();
    ASSERT_FALSE(Trace(fx->log()).empty());
    EXPECT_EQ(Trace(fx->log())[0], "pin 2 s1 v100");

    InstanceOptions unopened = Quiet(16);
    unopened.open = false;
    auto early = Make("fx_gen1_r2", unopened);
    // Delivery only queues the event, so it stays outside the capture. The missing pin table is
    // noticed when the process call tries to apply it.
    early->DeliverEvent(StatusEvent(0, 1, PS_STATIC));
    ExpectReport(Stderr([&] { early->CallProcess(0, 16); }), kGen1FrameFile, "m_pins != 0");
}

TEST(FailedChecks, SecondGeneration2230ReportsHostFaults) {
    auto fx = Make("fx_gen2_2230", Quiet(16, 500));
    // This generation takes events through its own entry, so the two queue opcodes end in a check
    // on the literal false, which fails whenever it is reached.
    ExpectReport(Stderr([&] { fx->Dispatch(OP_ADD_EVENT); }), kGen2FrameFile, "false");
    ExpectReport(Stderr([&] { fx->Dispatch(OP_EVENTS_EMPTY); }), kGen2FrameFile, "false");
    // The stamp must equal the current clock here, whereas the first generation also accepts later
    // ones because it queues them.
    ExpectReport(Stderr([&] { fx->DeliverEvent(StatusEvent(400, 0, PS_STATIC)); }), kGen2FrameFile,
                 "e->time_stamp == SampleClock()");
    QVPinProperties properties{};
    // The condition is matched character by character, so the uneven spacing in the expected text
    // has to stay as it is.
    ExpectReport(Stderr([&] { fx->Dispatch(OP_GET_PIN_PROPERTIES, 100, 0, &properties); }),
                 kGen2FrameFile,
                 "(((QVPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || "
                 "(((QVPinProperties*)ptr)->flags & IO_PRIVATE) != 0 || "
                 "((QVPinProperties*)ptr)->direction == DR_OUT || "
                 "( ( (QVPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0");
    // Streaming is accepted only on DT_FSAMPLE pins. This check sits in the pin code, so the
    // report names that file and not the frame's.
    ExpectReport(Stderr([&] { fx->DeliverEvent(StatusEvent(fx->clock(), 3, PS_STREAMING)); }),
                 "..\\qv_sdk2\\QVPin", "m_datatype == DT_FSAMPLE");

    InstanceOptions unopened = Quiet(16);
    unopened.open = false;
    auto early = Make("fx_gen2_2230", unopened);
    // With no queue in between, the missing pin table is reported during delivery, not at the next
    // process call.
    ExpectReport(Stderr([&] { early->DeliverEvent(StatusEvent(0, 0, PS_STATIC)); }), kGen2FrameFile,
                 "m_pins != 0");
}

TEST(FailedChecks, FramesThatDoNotCheckStaySilent) {
    auto fx = Make("fx_gen2_2230_quiet", Quiet(16, 500));
    // Repeats faults that the checking build reports in the test above. The capture must be
    // completely empty, so a single stray line fails the test.
    const std::string text = Stderr([&] {
        fx->Dispatch(OP_ADD_EVENT);
        fx->DeliverEvent(StatusEvent(400, 0, PS_STATIC));
        QVPinProperties properties{};
        fx->Dispatch(OP_GET_PIN_PROPERTIES, 100, 0, &properties);
        fx->DeliverEvent(StatusEvent(fx->clock(), 3, PS_STREAMING));
    });
    EXPECT_EQ(text, "");
}

}  // namespace
