// Identity, pin table, creation and Open of the Hall-8 plug-in, and its
// answers to raw or hostile protocol use.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hall8_support.h"
#include "interface_checks.h"
#include "qvhost.h"
#include "qvtest.h"

namespace hall8 {
namespace {

// std::getline keeps a blank line inside the text as an empty entry and adds none for a trailing
// newline, so the count of six below doesn't depend on how the text ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Hall8Identity, IndexZeroDescribesTheModule) {
    QVModuleInfo info{};
    ASSERT_EQ(Plugin()->GetModuleProperties(0, &info), 1);
    EXPECT_STREQ(info.id, "LSQ Hall-8");
    EXPECT_STREQ(info.name, "LSQ Hall-8");
    EXPECT_EQ(info.sdk_version, 2120);
    EXPECT_EQ(info.info_flags, 0);
    EXPECT_EQ(info.reserved, 0);

    // The about text is three non-empty credit lines, a blank, the name and the version. The size
    // check is an ASSERT because about[0] to about[5] are indexed after it.
    const std::vector<std::string> about = Lines(info.about);
    ASSERT_EQ(about.size(), 6u) << info.about;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(about[i].empty()) << "credit line " << i;
    EXPECT_EQ(about[3], "");
    EXPECT_EQ(about[4], "LSQ Hall-8");
    EXPECT_EQ(about[5], "v1.1");
}

// A refused index returns 0 yet still fills sdk_version. The id is preset and the name starts null
// from info{}, so a write to either would show.
TEST(Hall8Identity, OtherIndicesStillGetTheFrameVersion) {
    for (int32_t index : {1, 2, -1}) {
        QVModuleInfo info{};
        info.id = "untouched";
        EXPECT_EQ(Plugin()->GetModuleProperties(index, &info), 0) << index;
        EXPECT_EQ(info.sdk_version, 2120) << index;
        EXPECT_STREQ(info.id, "untouched") << index;
        EXPECT_EQ(info.name, nullptr) << index;
    }
    EXPECT_EQ(Plugin()->GetModuleProperties(0, nullptr), 0);
}

TEST(Hall8Identity, OnlyIndexZeroKindOneMakesAModule) {
    struct Case {
        int32_t index, kind;
    };
    // Each pair is wrong in one value only, kind or index, so a check that tests just one of the
    // two fails here.
    for (const Case& c : {Case{0, 2}, Case{0, 0}, Case{0, 3}, Case{1, 1}, Case{-1, 1}}) {
        EXPECT_EQ(Plugin()->MakeModule(c.index, c.kind), nullptr)
            << "index " << c.index << " kind " << c.kind;
    }
    // MakeModule returns a bare record that no Instance owns, so the test ends it itself with
    // OP_CLOSE, the last use of record.
    auto* record = static_cast<QVModuleRecord2*>(Plugin()->MakeModule(0, 1));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->magic, 0x4C534838);
    EXPECT_EQ(record->version, 1);
    EXPECT_NE(record->object, nullptr);
    EXPECT_EQ(record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

// Rows stand in the order of the Pin enum, since the suites address pins by those numbers; moving
// a row would shift kSize, kMode and the rest.
TEST(Hall8Pins, TableAsDescribed) {
    const auto& pins = Plugin()->description().pins;
    qvtest::ExpectPinTable(pins, {
        {"Input", DR_IN, DT_FSAMPLE, "1", nullptr, 0},
        {"Size", DR_IN, DT_FSAMPLE, "5", nullptr, 0},
        {"Damp", DR_IN, DT_FSAMPLE, "5", nullptr, 0},
        {"Mode", DR_IN, DT_CHOICE, "1", "A=1,B=2", 0},
        {"Output", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    });
    for (const qvhost::PinInfo& pin : pins) EXPECT_NE(pin.variable_address, nullptr) << pin.name;
}

TEST(Hall8Pins, NoPinPastTheLastLeavesTheRecordAlone) {
    auto* record = static_cast<QVModuleRecord2*>(Plugin()->MakeModule(0, 1));
    ASSERT_NE(record, nullptr);
    for (int32_t index : {5, 6, 1000, -1}) {
        QVPinProperties properties;
        // Filled with 0xA5 instead of zeros, so that a field reset to zero or null would also show
        // in the memcmp.
        std::memset(&properties, 0xA5, sizeof properties);
        QVPinProperties before = properties;
        EXPECT_EQ(record->dispatcher(record, OP_GET_PIN_PROPERTIES, index, 0, &properties, 0.0f), 0)
            << index;
        EXPECT_EQ(std::memcmp(&properties, &before, sizeof properties), 0) << index;
    }
    EXPECT_EQ(record->dispatcher(record, OP_GET_PIN_PROPERTIES, 0, 0, nullptr, 0.0f), 0);
    record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f);
}

// Open installs the process function before the pin table exists, then
// reports the output as streaming at the host's clock.
TEST(Hall8Open, CallsInOrderEndingWithStreamingOutput) {
    qvhost::InstanceOptions options;
    // A non-zero start lets the status time of 1234 checked below tell the host's clock apart from
    // a default of 0.
    options.start_clock = 1234;
    auto instance = qvtest::CreateInstance(Plugin(), options);
    ASSERT_TRUE(instance);

    std::vector<int32_t> opcodes;
    // Kept to callbacks of the Open phase, so that calls logged outside it can't disturb the exact
    // order compared below.
    for (const qvhost::LogEntry& e : instance->log()) {
        if (e.note == qvhost::Note::kCallback && e.phase == qvhost::Phase::kOpen) {
            opcodes.push_back(e.opcode);
        }
    }
    const std::vector<int32_t> expected = {HC_PROCESS_CHANGED, HC_PIN_COUNT, HC_SAMPLE_CLOCK,
                                           HC_OUTPUT_STATUS};
    EXPECT_EQ(opcodes, expected);

    const auto statuses = instance->OutputStatuses(kOutput);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].value, PS_STREAMING);
    EXPECT_EQ(statuses[0].ptr, 1234);
    EXPECT_EQ(statuses[0].phase, qvhost::Phase::kOpen);
}

// Pin changes and processing change neither the output status nor the
// process function, and the module never asks to sleep.
TEST(Hall8Open, StatusAndProcessFunctionNeverChangeAfterOpen) {
    Signals s;
    // Sound ends at clock 100, so most of the 5000 samples have silent input, where a module that
    // sleeps would ask to. The mode change at 70 falls while sound still runs.
    s.input = [](uint32_t c) { return c < 100 ? 0.1f : 0.0f; };
    auto instance = MakeInstance(s);
    ASSERT_TRUE(instance);
    const void* process = instance->Record().process;
    instance->Schedule(qvhost::PinChange::Value(70, kMode, qvhost::PinValue::Choice(kModeB)));
    instance->Schedule(qvhost::PinChange::Status(130, kInput, PS_STATIC));
    instance->Schedule(qvhost::PinChange::Status(150, kSize, PS_ONE_CHANGE));
    instance->RunFor(5000);

    EXPECT_EQ(instance->OutputStatuses(kOutput).size(), 1u);
    EXPECT_EQ(instance->Record().process, process);
    EXPECT_TRUE(qvhost::Callbacks(instance->log(), HC_SLEEP).empty());
    EXPECT_EQ(qvhost::Callbacks(instance->log(), HC_PROCESS_CHANGED).size(), 1u);
    EXPECT_TRUE(instance->slept_clocks().empty());
}

// With no host callback the frame builds no pin table; Open and process
// calls must still be safe.
TEST(Hall8Open, SurvivesANullHostCallback) {
    // The entry point is called directly to pass a null callback, so the rate, block size and Open
    // messages that follow are sent by hand too.
    auto* record = static_cast<QVModuleRecord2*>(
        Plugin()->make_module_entry()(0, QV_KIND_PROCESSING, nullptr, nullptr));
    ASSERT_NE(record, nullptr);
    record->dispatcher(record, OP_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
    record->dispatcher(record, OP_BLOCK_SIZE, 0, 64, nullptr, 0.0f);
    EXPECT_EQ(record->dispatcher(record, OP_OPEN, 0, 0, nullptr, 0.0f), 0);
    ASSERT_NE(record->process_function, nullptr);
    // No buffers were ever handed over: the calls must do nothing.
    record->process_function(record->object, 0, 64);
    record->process_function(record->object, 0, 0);
    record->event_function(record->object, nullptr);
    EXPECT_EQ(record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

// Differs from the null callback case in using MakeModule and in sending neither rate nor block
// size, so Open and a 32-sample call must get by without them.
TEST(Hall8Open, SurvivesACallbackThatAnswersNothing) {
    auto* record = static_cast<QVModuleRecord2*>(Plugin()->MakeModule(0, 1));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dispatcher(record, OP_OPEN, 0, 0, nullptr, 0.0f), 0);
    record->process_function(record->object, 0, 32);
    EXPECT_EQ(record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

// Calls that do not fit the host's buffers change nothing; a fitting call
// right after them works.
TEST(Hall8Process, CallsOutsideTheBlockWriteNothing) {
    auto instance = MakeConstant(0.1f, 0.0f, 0.5f);
    ASSERT_TRUE(instance);
    float* in = instance->Buffer(kInput);
    float* out = instance->Buffer(kOutput);
    ASSERT_TRUE(in && out);
    // With non-zero input a processed sample would replace the 7.0 sentinel, so an unchanged out
    // shows that nothing ran.
    for (int i = 0; i < 64; ++i) in[i] = 0.1f;
    const float kSentinel = 7.0f;
    struct Call {
        int32_t offset, frames;
    };
    // {60, 5} ends at 65, one past the block. In the last pair 0x7FFFFFF0 + 0x20 exceeds the
    // int32_t maximum, so a bounds check on a 32-bit sum could wrap negative and let it through.
    for (const Call& c : {Call{0, 0}, Call{0, -5}, Call{-1, 4}, Call{60, 5}, Call{64, 1},
                          Call{0, 65}, Call{0x7FFFFFF0, 0x20}}) {
        for (int i = 0; i < 64; ++i) out[i] = kSentinel;
        instance->CallProcess(c.offset, c.frames);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(out[i], kSentinel) << "offset " << c.offset << " frames " << c.frames;
        }
    }
    // Processed, but no line holds a sample old enough yet.
    instance->CallProcess(0, 64);
    // The shortest mode A line is 403 samples, so 64 samples give zeros; that they replaced the
    // sentinel shows this call wrote.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 0.0f) << i;
}

}  // namespace
}  // namespace hall8
