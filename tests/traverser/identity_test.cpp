// What the host reads from the traverser before it places one: identity,
// entries and the pin table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface_checks.h"
#include "traverser_support.h"

namespace {

using namespace trvtest;

TEST(TraverserIdentity, IndexZeroNamesTheModule) {
    QVModuleInfo info;
    std::memset(&info, 0, sizeof info);
    // A non-zero marker, so that a 0 written by the plug-in would show; after the memset alone it
    // would look untouched.
    info.info_flags = 0x5A5A;
    ASSERT_EQ(Traverser()->GetModuleProperties(0, &info), 1);
    EXPECT_STREQ(info.id, "NQ_Traverser");
    EXPECT_STREQ(info.name, "NQ_Traverser module");
    const std::string about = info.about;
    // Only the first line of the text is compared. Without a line break find gives npos, and
    // substr then returns the whole text.
    EXPECT_EQ(about.substr(0, about.find('\n')), "NQ_Traverser module V1.4");
    EXPECT_EQ(info.sdk_version, 2230);
    EXPECT_EQ(info.info_flags, 0x5A5A) << "traverser has no info flags to write";
}

TEST(TraverserIdentity, OtherIndexStillReportsTheFrameVersion) {
    QVModuleInfo info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(Traverser()->GetModuleProperties(1, &info), 0);
    EXPECT_EQ(info.sdk_version, 2230);
    // Still null from the memset: for an index it does not know, the plug-in fills in the version
    // and leaves these pointers alone.
    EXPECT_EQ(info.id, nullptr);
    EXPECT_EQ(info.about, nullptr);
    // Calls the entry itself with no record to fill. Even the valid index 0 must then report 0.
    EXPECT_EQ(Traverser()->get_module_properties_entry()(0, nullptr), 0);
}

TEST(TraverserIdentity, MakesOnlyTheProcessingModuleOfIndexZero) {
    EXPECT_EQ(Traverser()->MakeModule(0, QV_KIND_GUI), nullptr);
    EXPECT_EQ(Traverser()->MakeModule(1, QV_KIND_PROCESSING), nullptr);
    // A valid index does not help when the kind is neither processing nor a known one; each of
    // these three calls breaks one condition at a time.
    EXPECT_EQ(Traverser()->MakeModule(0, 3), nullptr);

    auto instance = Make({});
    ASSERT_TRUE(instance);
    const qvhost::RecordFields record = instance->Record();
    EXPECT_EQ(record.magic, 0x4E515456);
    EXPECT_EQ(record.version, 1);
    // Zeroed first, so the values checked below must come from the call.
    QVProcessFunctionInfo descriptor{};
    ASSERT_TRUE(instance->ProcessFunctionInfo(&descriptor));
    EXPECT_EQ(descriptor.one, 1);
    EXPECT_EQ(descriptor.reference_size, 16);
    EXPECT_EQ(instance->Dispatch(OP_FRAME_VERSION), 0);
}

TEST(TraverserIdentity, PinTable) {
    const auto& pins = Traverser()->description().pins;
    // The order matters as much as the contents: a pin's place in this table is the index that the
    // Pin constants use, from kPulseIn at 0 to kTolerance at 8. Moving an entry would make the
    // other tests drive the wrong pin.
    qvtest::ExpectPinTable(pins, {
        {"Pulse In", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
        {"Step Amount", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
        {"Start", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
        {"End", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
        {"Reset", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
        {"Mode", DR_IN, DT_CHOICE, "0", "Continuous,Stop at Bounds,Wrap at Bounds,Reverse at Bounds", 0},
        {"Off/On", DR_IN, DT_CHOICE, "1", "Off,On", 0},
        {"Output", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
        {"Tolerance for \"equal\"", DR_PARAMETER, DT_FLOAT32, "0.000001", nullptr, 0},
    });
    for (const qvhost::PinInfo& pin : pins) EXPECT_NE(pin.variable_address, nullptr) << pin.name;
}

TEST(TraverserIdentity, NoPinPastTheLast) {
    auto instance = Make({});
    ASSERT_TRUE(instance);
    // The nine pins take indices 0 to 8, so 9 is the first one past the end; 10 and -1 try further
    // out and below the range.
    qvtest::ExpectNoPinAt(*instance, {9, 10, -1}, 0x00);
}

}  // namespace
