// What the host reads from levelgrab before it places one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface_checks.h"
#include "levelgrab_support.h"

namespace {

using namespace lgtest;

TEST(LevelGrabIdentity, IndexZeroNamesTheModule) {
    QVModuleInfo info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(LevelGrab()->GetModuleProperties(0, &info), 1);
    EXPECT_STREQ(info.id, "TRV LevelGrab");
    EXPECT_STREQ(info.name, "TRV LevelGrab");
    const std::string about = info.about;
    // Only the first line is pinned down; without a line break, find gives npos and substr returns
    // the whole text.
    EXPECT_EQ(about.substr(0, about.find('\n')), "TRV Level Grab - v1.0.3");
    EXPECT_EQ(info.info_flags, 64);
    EXPECT_EQ(info.sdk_version, 2230);
}

TEST(LevelGrabIdentity, OtherIndexWritesNothing) {
    QVModuleInfo info;
    // A nonzero fill makes a stray write of zeros visible too. Copying with memcpy carries the
    // padding along, so the memcmp below can cover the whole struct.
    std::memset(&info, 0xA5, sizeof info);
    QVModuleInfo untouched;
    std::memcpy(&untouched, &info, sizeof info);
    EXPECT_EQ(LevelGrab()->GetModuleProperties(1, &info), 0);
    EXPECT_EQ(LevelGrab()->GetModuleProperties(-1, &info), 0);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
    // Goes straight to the plug-in's entry point with a null info, which must be answered with 0.
    EXPECT_EQ(LevelGrab()->get_module_properties_entry()(0, nullptr), 0);
}

// Every combination other than index 0 with the processing kind tried here yields null; the
// instance below shows that the valid one opens.
TEST(LevelGrabIdentity, MakesOnlyTheProcessingModuleOfIndexZero) {
    EXPECT_EQ(LevelGrab()->MakeModule(0, QV_KIND_GUI), nullptr);
    EXPECT_EQ(LevelGrab()->MakeModule(1, QV_KIND_PROCESSING), nullptr);

    auto instance = Make({});
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->Record().magic, 0x5452564C);
    QVProcessFunctionInfo descriptor{};
    ASSERT_TRUE(instance->ProcessFunctionInfo(&descriptor));
    EXPECT_EQ(descriptor.reference_size, 16);
}

TEST(LevelGrabIdentity, PinTable) {
    const auto& pins = LevelGrab()->description().pins;
    // Defaults are given as text: "1" selects the second entry of the choice list, End, and "40"
    // is the rate in Hz.
    qvtest::ExpectPinTable(pins, {
        {"Volts", DR_IN, DT_FSAMPLE, nullptr, nullptr, IO_HOST_HINT_20000},
        {"Float", DR_OUT, DT_FLOAT32, nullptr, nullptr, IO_HOST_HINT_20000},
        {"Sampling Method", DR_PARAMETER, DT_CHOICE, "1", "Start,End,Start/End,All", IO_HOST_HINT_20000},
        {"Sampling Rate (Hz)", DR_PARAMETER, DT_FLOAT32, "40", nullptr, IO_HOST_HINT_20000},
    });
    // Each pin must be bound to a variable in the module, since the tests read pin members back
    // through that binding.
    for (const qvhost::PinInfo& pin : pins) EXPECT_NE(pin.variable_address, nullptr) << pin.name;
    auto instance = Make({});
    ASSERT_TRUE(instance);
    QVPinProperties properties;
    std::memset(&properties, 0, sizeof properties);
    // Index 4 is one past the last pin. The struct was zeroed first, so a null name shows that
    // none was filled in.
    EXPECT_EQ(instance->Dispatch(OP_GET_PIN_PROPERTIES, 4, 0, &properties), 0);
    EXPECT_EQ(properties.name, nullptr);
}

}  // namespace
