// What a host reads from the ms to Voltage plug-in: identity, frame
// version, record and pin table.
#include <gtest/gtest.h>

#include <string>

#include "interface_checks.h"
#include "qvhost.h"
#include "qvtest.h"

namespace {

// Checks what the plug-in declares about itself, partly from the description held by the loaded
// plug-in and partly from a live instance. Each test loads the plug-in anew and stops at a null
// pointer, because the later checks go through it. The instance tests create their own instance
// with default options, so no test depends on another's state.
std::shared_ptr<qvhost::Plugin> Load() { return qvtest::LoadPlugin("mstovolt"); }

TEST(MsToVoltInterface, IdentityAndFrameVersion) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    const qvhost::ModuleDescription& d = plugin->description();
    EXPECT_EQ(d.generation, qvhost::Generation::kFirst);
    EXPECT_TRUE(d.identity_ok);
    EXPECT_EQ(d.identity.id, "ms to Voltage");
    EXPECT_EQ(d.identity.name, "Convert msec to control voltage");
    const std::string& about = d.identity.about;
    const size_t line_end = about.find('\n');
    // Has to stop the test: with npos, line_end + 1 would wrap to 0 and the size check below would
    // pass for a text without a second line. The expected first line has 25 characters, so
    // line_end is 25 and the text needs at least 27.
    ASSERT_NE(line_end, std::string::npos) << "the about text needs the authorship lines";
    EXPECT_EQ(about.substr(0, line_end), "ms to Voltage module V1.1");
    EXPECT_GT(about.size(), line_end + 1);
    EXPECT_EQ(d.frame_version, 0);
}

TEST(MsToVoltInterface, IdentityWritesOnlyItsThreeTexts) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    auto instance = qvhost::Instance::Create(plugin, {}, nullptr);
    ASSERT_NE(instance, nullptr);
    qvtest::ExpectModuleInfoWritesOnlyTexts(*instance);
    // Asks the instance directly; the answer must agree with the frame version in the plug-in's
    // description.
    EXPECT_EQ(instance->Dispatch(OP_FRAME_VERSION), 0);
}

TEST(MsToVoltInterface, RecordFields) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    auto instance = qvhost::Instance::Create(plugin, {}, nullptr);
    ASSERT_NE(instance, nullptr);
    const qvhost::RecordFields r = instance->Record();
    EXPECT_EQ(static_cast<uint32_t>(r.magic), 0x4F4D5356u);
    EXPECT_EQ(r.version, 1);
    EXPECT_NE(r.object, nullptr);
    EXPECT_NE(r.process, nullptr);
    EXPECT_EQ(instance->Close(), 1);
}

TEST(MsToVoltInterface, PinTable) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    // Row order is the pin index: 0 is the input and 1 the output, the numbers by which tests
    // address the pins.
    qvtest::ExpectPinTable(plugin->description().pins, {
        {"ms in", DR_IN, DT_FSAMPLE, "0", "1000,0,1000,0", 0},
        {"Volts out", DR_OUT, DT_FSAMPLE, "0", nullptr, 0},
    });
}

// Every pin names a member, and the member is where the host's buffer
// address lands (this frame revision gives pins no storage of their own).
TEST(MsToVoltInterface, BuffersGoIntoTheModuleMembers) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    auto instance = qvhost::Instance::Create(plugin, {}, nullptr);
    ASSERT_NE(instance, nullptr);
    // If both pins named one member, it could hold only one of the two buffer addresses.
    EXPECT_NE(instance->Member(0), instance->Member(1));
    for (int32_t pin = 0; pin < 2; ++pin) {
        ASSERT_NE(instance->Member(pin), nullptr);
        EXPECT_EQ(instance->ReadMember<float*>(pin), instance->Buffer(pin));
    }
}

TEST(MsToVoltInterface, UnknownPinIndexWritesNothing) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    auto instance = qvhost::Instance::Create(plugin, {}, nullptr);
    ASSERT_NE(instance, nullptr);
    // The valid indexes are 0 and 1, so 2 is the first one past the end; -1 covers the negative
    // side.
    qvtest::ExpectNoPinAt(*instance, {2, 3, -1, 1000}, 0xA5);
}

}  // namespace
