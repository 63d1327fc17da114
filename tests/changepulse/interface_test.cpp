// What a host reads from the ChangePulse plug-in: identity, frame version,
// record and pin table.
#include <gtest/gtest.h>

#include <string>

#include "interface_checks.h"
#include "qvhost.h"
#include "qvtest.h"

namespace {

std::shared_ptr<qvhost::Plugin> Load() { return qvtest::LoadPlugin("changepulse"); }

TEST(ChangePulseInterface, IdentityAndFrameVersion) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    const qvhost::ModuleDescription& d = plugin->description();
    EXPECT_EQ(d.generation, qvhost::Generation::kFirst);
    EXPECT_TRUE(d.identity_ok);
    EXPECT_EQ(d.identity.id, "ChangePulse");
    EXPECT_EQ(d.identity.name, "ostrel ChangePulse");
    const std::string& about = d.identity.about;
    // The first line of the about text is compared in full, while the lines after it need only
    // exist, so their wording can change without touching this test.
    const size_t line_end = about.find('\n');
    ASSERT_NE(line_end, std::string::npos) << "the about text needs authorship and help lines";
    EXPECT_EQ(about.substr(0, line_end), "ChangePulse module V1.2");
    EXPECT_GT(about.size(), line_end + 1);
    EXPECT_EQ(d.frame_version, 1000);
}

TEST(ChangePulseInterface, IdentityWritesOnlyItsThreeTexts) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    auto instance = qvhost::Instance::Create(plugin, {}, nullptr);
    ASSERT_NE(instance, nullptr);
    qvtest::ExpectModuleInfoWritesOnlyTexts(*instance);
    // The live instance must answer the same 1000 that the plug-in description gives in
    // IdentityAndFrameVersion, so a new frame version changes both expectations.
    EXPECT_EQ(instance->Dispatch(OP_FRAME_VERSION), 1000);
}

TEST(ChangePulseInterface, RecordFields) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    auto instance = qvhost::Instance::Create(plugin, {}, nullptr);
    ASSERT_NE(instance, nullptr);
    const qvhost::RecordFields r = instance->Record();
    EXPECT_EQ(static_cast<uint32_t>(r.magic), 0x4F434750u);
    EXPECT_EQ(r.version, 1);
    EXPECT_NE(r.object, nullptr);
    EXPECT_NE(r.process, nullptr);
    EXPECT_EQ(instance->Close(), 1);
}

TEST(ChangePulseInterface, PinTable) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    qvtest::ExpectPinTable(plugin->description().pins, {
        {"CV In", DR_IN, DT_FSAMPLE, nullptr, nullptr, 0x200},
        {"Gate", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
        {"Retrigger", DR_PARAMETER, DT_CHOICE, "0", "No,Yes", 0},
    });
}

// Sample pins receive their buffer addresses in the members; the Retrigger
// member is a 16-bit choice filled from the status event's value.
TEST(ChangePulseInterface, MembersHoldBuffersAndChoice) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    qvhost::InstanceOptions options;
    // The initial values are keyed by pin index, and 2 is Retrigger. Its default is 0, so choosing
    // 1 makes a member left at zero fail the final check.
    options.initial[2] = qvhost::PinValue::Choice(1);
    auto instance = qvhost::Instance::Create(plugin, options, nullptr);
    ASSERT_NE(instance, nullptr);
    for (int32_t pin = 0; pin < 2; ++pin) {
        ASSERT_NE(instance->Member(pin), nullptr);
        // What the member holds is itself an address, and it must equal the host buffer of the
        // same pin, for the input and the output alike.
        EXPECT_EQ(instance->ReadMember<float*>(pin), instance->Buffer(pin));
    }
    ASSERT_NE(instance->Member(2), nullptr);
    // The choice reaches the member through a status event, so a block runs before the read to let
    // that event arrive.
    instance->RunBlock();
    EXPECT_EQ(instance->ReadMember<int16_t>(2), 1);
}

TEST(ChangePulseInterface, UnknownPinIndexWritesNothing) {
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    auto instance = qvhost::Instance::Create(plugin, {}, nullptr);
    ASSERT_NE(instance, nullptr);
    // Index 3 is the first past the three pins, 4 and 1000 lie further out and -1 lies below the
    // table, so both bounds are tested.
    qvtest::ExpectNoPinAt(*instance, {3, 4, -1, 1000}, 0xA5);
}

}  // namespace
