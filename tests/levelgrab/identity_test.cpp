// What the host reads from levelgrab before it places one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    EXPECT_EQ(about.substr(0, about.find('\n')), "TRV Level Grab - v1.0.3");
    EXPECT_EQ(info.info_flags, 64);
    EXPECT_EQ(info.sdk_version, 2230);
}

TEST(LevelGrabIdentity, OtherIndexWritesNothing) {
    QVModuleInfo info;
    std::memset(&info, 0xA5, sizeof info);
    QVModuleInfo untouched;
    std::memcpy(&untouched, &info, sizeof info);
    EXPECT_EQ(LevelGrab()->GetModuleProperties(1, &info), 0);
    EXPECT_EQ(LevelGrab()->GetModuleProperties(-1, &info), 0);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
    EXPECT_EQ(LevelGrab()->get_module_properties_entry()(0, nullptr), 0);
}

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
    ASSERT_EQ(pins.size(), 4u);
    struct Expected {
        const char* name;
        int32_t direction;
        int32_t datatype;
        const char* default_value;
        const char* extra;
    };
    const Expected expected[] = {
        {"Volts", DR_IN, DT_FSAMPLE, nullptr, nullptr},
        {"Float", DR_OUT, DT_FLOAT32, nullptr, nullptr},
        {"Sampling Method", DR_PARAMETER, DT_CHOICE, "1", "Start,End,Start/End,All"},
        {"Sampling Rate (Hz)", DR_PARAMETER, DT_FLOAT32, "40", nullptr},
    };
    for (size_t i = 0; i < pins.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(pins[i].name, expected[i].name);
        EXPECT_EQ(pins[i].direction, expected[i].direction);
        EXPECT_EQ(pins[i].datatype, expected[i].datatype);
        EXPECT_EQ(pins[i].flags, IO_HOST_HINT_20000);
        EXPECT_EQ(pins[i].has_default, expected[i].default_value != nullptr);
        if (expected[i].default_value) {
            EXPECT_EQ(pins[i].default_value, expected[i].default_value);
        }
        EXPECT_EQ(pins[i].has_extra, expected[i].extra != nullptr);
        if (expected[i].extra) {
            EXPECT_EQ(pins[i].datatype_extra, expected[i].extra);
        }
        EXPECT_NE(pins[i].variable_address, nullptr);
    }
    auto instance = Make({});
    ASSERT_TRUE(instance);
    QVPinProperties properties;
    std::memset(&properties, 0, sizeof properties);
    EXPECT_EQ(instance->Dispatch(OP_GET_PIN_PROPERTIES, 4, 0, &properties), 0);
    EXPECT_EQ(properties.name, nullptr);
}

}  // namespace
