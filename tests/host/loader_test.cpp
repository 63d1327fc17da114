// Loading plug-in files: failures reported as text, identity and pin table
// read through the interface, unload and reload.
#include <gtest/gtest.h>

#include <fstream>

#include "probe_support.h"
#include "qvtest.h"

namespace {

using qvhost::Generation;
using qvhost::Plugin;

struct BadFile {
    const char* label;
    // A function rather than a string, so the path is built, and the text file written, when the
    // test runs and not when the cases are registered.
    std::string (*path)();
    const char* expected_text;  // part of the error message
};

std::string MissingPath() { return qvtest::TestPluginPath("does_not_exist"); }

std::string TextFilePath() {
    const std::string path = qvtest::TempDir("host_loader") + "/not_a_library.qvm";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it.
    std::ofstream(path) << "this is not a shared library\n";
    return path;
}

// Unlike the other two cases, this one is expected to fail with "is not a plug-in" instead of
// "cannot load".
std::string NoEntriesPath() { return qvtest::TestPluginPath("host_no_entries"); }

class LoadFailure : public ::testing::TestWithParam<BadFile> {};

// The message must contain the path as well as the reason, so a user can tell which file failed.
TEST_P(LoadFailure, GivesAClearErrorAndNoPlugin) {
    const std::string path = GetParam().path();
    std::string error;
    EXPECT_EQ(Plugin::Load(path, &error), nullptr);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().expected_text), std::string::npos) << error;
}

// The label becomes the end of the test name, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, LoadFailure,
                         ::testing::Values(BadFile{"missing", MissingPath, "cannot load"},
                                           BadFile{"text_file", TextFilePath, "cannot load"},
                                           BadFile{"no_entries", NoEntriesPath, "is not a plug-in"}),
                         [](const auto& info) { return std::string(info.param.label); });

// With nowhere to put the text, the null result alone reports the failure.
TEST(LoadFailure, NullErrorPointerIsAllowed) {
    EXPECT_EQ(Plugin::Load(MissingPath(), nullptr), nullptr);
}

TEST(Describe, SecondGenerationIdentityAndPins) {
    auto plugin = hosttest::LoadProbe("host_probe2");
    ASSERT_TRUE(plugin);
    const auto& d = plugin->description();
    EXPECT_EQ(d.generation, Generation::kSecond);
    EXPECT_TRUE(d.identity_ok);
    EXPECT_EQ(d.identity.id, "HostProbe2");
    EXPECT_EQ(d.identity.sdk_version, 2230);
    ASSERT_EQ(d.pins.size(), 7u);
    EXPECT_EQ(d.pins[2].name, "Mode");
    EXPECT_EQ(d.pins[2].datatype, DT_CHOICE);
    EXPECT_EQ(d.pins[2].direction, DR_PARAMETER);
    EXPECT_EQ(d.pins[2].datatype_extra, "Copy,Accumulate,Sleep,Queue,Switch,Clock,Flood");
    EXPECT_TRUE(d.pins[0].has_default);
    EXPECT_FALSE(d.pins[1].has_default);  // null text, not an empty one
    EXPECT_TRUE(d.pins[3].has_default);
    EXPECT_EQ(d.pins[3].default_value, "");
    EXPECT_EQ(d.pins[3].flags, IO_FILE_PATH);
    EXPECT_EQ(d.pins[6].flags, IO_AUTO_REPEAT);
}

TEST(Describe, FirstGenerationIdentityFrameVersionAndPins) {
    auto plugin = hosttest::LoadProbe("host_probe1");
    ASSERT_TRUE(plugin);
    const auto& d = plugin->description();
    EXPECT_EQ(d.generation, Generation::kFirst);
    EXPECT_TRUE(d.identity_ok);
    EXPECT_EQ(d.identity.id, "HostProbe1");
    EXPECT_EQ(d.frame_version, 1000);
    ASSERT_EQ(d.pins.size(), 4u);
    EXPECT_EQ(d.pins[3].datatype, DT_BOOLEAN);
}

// Covers a module index of 1, a kind of 3 on the valid index 0, and the main entry, which this
// second-generation plug-in does not have.
TEST(RawEntries, RefusedRequestsAnswerZero) {
    auto plugin = hosttest::LoadProbe("host_probe2");
    ASSERT_TRUE(plugin);
    // Zeroed first, so a null id afterwards shows that the refused call did not fill it in.
    QVModuleInfo info{};
    EXPECT_EQ(plugin->GetModuleProperties(1, &info), 0);
    EXPECT_EQ(info.id, nullptr);
    EXPECT_EQ(plugin->MakeModule(1, QV_KIND_PROCESSING), nullptr);
    EXPECT_EQ(plugin->MakeModule(0, 3), nullptr);
    EXPECT_EQ(plugin->main_entry(), nullptr);
    EXPECT_EQ(plugin->Main(), nullptr);
}

TEST(Reload, LoadUnloadLoadGivesTheSameRun) {
    qvhost::Script script;
    script.block_size = 16;
    script.length = 48;
    script.initial[hosttest::kIn] = qvhost::PinValue::Samples(
        qvhost::Source::Generator([](uint32_t c) { return static_cast<float>(c) * 0.25f; }));
    // Lives outside the loop so the first round's samples are still there to compare once its
    // plug-in has been released.
    std::vector<float> first;
    for (int round = 0; round < 2; ++round) {
        // Declared inside the loop so that this reference goes at the end of each round, before
        // the next load.
        auto plugin = hosttest::LoadProbe("host_probe2");
        ASSERT_TRUE(plugin);
        auto result = qvhost::Run(plugin, script);
        ASSERT_TRUE(result.ok) << result.error;
        if (round == 0) {
            first = result.outputs[hosttest::kOut];
        } else {
            EXPECT_EQ(result.outputs[hosttest::kOut], first);
        }
    }
    ASSERT_EQ(first.size(), 48u);
    // Two equally wrong runs would still match each other, so the last sample is also checked
    // against the input: 47 * 0.25 = 11.75.
    EXPECT_EQ(first[47], 47 * 0.25f);
}

// Given a path instead of a loaded plug-in, Run passes the loader's message on in result.error and
// leaves ok false.
TEST(Reload, RunByPathReportsALoadError) {
    qvhost::Script script;
    script.length = 16;
    auto result = qvhost::Run(MissingPath(), script);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("cannot load"), std::string::npos);
}

}  // namespace
