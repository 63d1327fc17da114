// qvhost render and run behave as file-to-file tools do: the rate follows
// the first input file, --tail lets an echo ring out past the input, and a
// file a module should read but cannot is named on standard error.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvhost_runner.h"

namespace qvhosttest {
namespace {

constexpr size_t kTakeFrames = 22050;  // half a second at 44.1 kHz

std::vector<float> Take() {
    std::vector<float> take(kTakeFrames);
    for (size_t i = 0; i < take.size(); ++i) take[i] = 0.5f * std::sin(0.011f * static_cast<float>(i)) + 0.25f;
    return take;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The delay line set to one sample: its output is its input one sample late,
// so the rendered file shows where the input ended and what came after.
const std::vector<std::string> kOneSampleDelay = {"render", "delayline", "--set", "Active=ON", "--set", "Mode=0",
                                                  "--set", "Time Mode=Samples", "--in", "Delay_Time=1V"};

struct RenderCase {
    const char* name;
    std::vector<std::string> options;
    int rate;
    size_t frames;
    bool rate_note;  // the file plays at a rate not its own
};

// The one-sample delay's output: the take one sample late at `rate`, `frames`
// long, silent past the take's end.
void ExpectTakeOneSampleLate(const Audio& out, const std::vector<float>& take, int rate, size_t frames) {
    EXPECT_EQ(out.sample_rate, rate);
    ASSERT_EQ(out.samples.size(), frames);
    for (size_t i = 0; i < out.samples.size(); ++i) {
        const float expected = i >= 1 && i - 1 < take.size() ? take[i - 1] : 0.0f;
        ASSERT_EQ(out.samples[i], expected) << "sample " << i;
    }
}

class RenderDefaults : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderDefaults, RateAndLengthFollowTheInputFileWithTheTailAfterIt) {
    if (BuiltPlugin("delayline").empty()) GTEST_SKIP() << "needs delayline";
    const RenderCase& c = GetParam();
    const std::string dir = Folder(std::string("defaults-") + c.name);
    const std::vector<float> take = Take();
    WriteFloatWav(dir + "/take.wav", take, 44100);
    std::vector<std::string> args = kOneSampleDelay;
    args.insert(args.end(), {"--in", "Audio_In=take.wav", "--out", "Dly_Out=out.wav"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = Qvhost(args, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err.find("plays unchanged") != std::string::npos, c.rate_note) << o.err;
    ExpectTakeOneSampleLate(ReadAudio(dir + "/out.wav"), take, c.rate, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Options, RenderDefaults,
    ::testing::Values(RenderCase{"file_rate", {}, 44100, kTakeFrames, false},
                      RenderCase{"tail_one_second", {"--tail", "1s"}, 44100, kTakeFrames + 44100, false},
                      RenderCase{"tail_in_samples", {"--tail", "7"}, 44100, kTakeFrames + 7, false},
                      RenderCase{"rate_overrides", {"--rate", "48000"}, 48000, kTakeFrames, true},
                      RenderCase{"rate_and_tail", {"--rate", "48000", "--tail", "1s"}, 48000, kTakeFrames + 48000, true},
                      RenderCase{"length_then_tail", {"--length", "10000", "--tail", "250ms"}, 44100, 10000 + 11025,
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimedFileCase {
    const char* name;
    std::vector<std::string> options;  // beside --at 0 Audio_In=take.wav
    int rate;
    bool rate_note;
};

class TimedFileRate : public ::testing::TestWithParam<TimedFileCase> {};

// A file that only a timed change brings in sets the rate like one an
// input starts with, unless an input starts with a file already.
TEST_P(TimedFileRate, AFileInAChangeSetsTheRateWhenNoInputFileDid) {
    if (BuiltPlugin("delayline").empty()) GTEST_SKIP() << "needs delayline";
    const TimedFileCase& c = GetParam();
    const std::string dir = Folder(std::string("timed-file-rate-") + c.name);
    const std::vector<float> take = Take();
    WriteFloatWav(dir + "/take.wav", take, 44100);
    WriteFloatWav(dir + "/zero.wav", std::vector<float>(kTakeFrames, 0.0f), 32000);
    std::vector<std::string> args = kOneSampleDelay;
    args.insert(args.end(), {"--at", "0", "Audio_In=take.wav", "--out", "Dly_Out=out.wav"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = Qvhost(args, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err.find("plays unchanged") != std::string::npos, c.rate_note) << o.err;
    const Audio out = ReadAudio(dir + "/out.wav");
    EXPECT_EQ(out.sample_rate, c.rate);
    ASSERT_EQ(out.samples.size(), kTakeFrames);
    EXPECT_EQ(out.samples[1], take[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, TimedFileRate,
    ::testing::Values(TimedFileCase{"only_in_a_change", {}, 44100, false},
                      TimedFileCase{"an_input_file_first", {"--in", "Fbk +/-10=zero.wav"}, 32000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without files the rate stays 48 kHz, and a generator keeps running through
// the tail.
TEST(RenderTail, AGeneratorKeepsRunningThroughIt) {
    if (BuiltPlugin("delayline").empty()) GTEST_SKIP() << "needs delayline";
    const std::string dir = Folder("tail-generator");
    std::vector<std::string> args = kOneSampleDelay;
    args.insert(args.end(), {"--in", "Audio_In=sine:1kHz", "--length", "1000", "--tail", "500", "--out",
                             "Dly_Out=out.wav", "--quiet"});
    const Outcome o = Qvhost(args, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const Audio out = ReadAudio(dir + "/out.wav");
    EXPECT_EQ(out.sample_rate, 48000);
    ASSERT_EQ(out.samples.size(), 1500u);
    EXPECT_EQ(out.samples[0], 0.0f);
    for (size_t i = 1; i < out.samples.size(); ++i) {
        const long double phase = 2.0L * 3.14159265358979323846L * 1000.0L * static_cast<long double>(i - 1) / 48000.0L;
        ASSERT_NEAR(out.samples[i], static_cast<float>(0.5L * std::sin(phase)), 2e-7) << "sample " << i;
    }
}

struct PatchCase {
    const char* name;
    const char* settings;  // keys ahead of "instances"
    std::vector<std::string> options;
    int rate;
    size_t frames;
};

class RunDefaults : public ::testing::TestWithParam<PatchCase> {};

TEST_P(RunDefaults, RateFromThePatchElseTheFileAndTheTailAdded) {
    if (BuiltPlugin("delayline").empty()) GTEST_SKIP() << "needs delayline";
    const PatchCase& c = GetParam();
    const std::string dir = Folder(std::string("patch-defaults-") + c.name);
    const std::vector<float> take = Take();
    WriteFloatWav(dir + "/take.wav", take, 44100);
    WriteText(dir + "/patch.json", std::string("{") + c.settings + R"(
      "instances": {
        "gen": {"plugin": "delayline", "in": {"Audio_In": "noise", "Delay_Time": "0V"},
                "set": {"Active": "ON", "Mode": "Static Time", "Time Mode": "Samples"}},
        "dly": {"plugin": "delayline", "in": {"Audio_In": "take.wav", "Delay_Time": "1V"},
                "set": {"Active": "ON", "Mode": "Static Time", "Time Mode": "Samples"},
                "out": {"Dly_Out": "out.wav"}}
      }
    })");
    std::vector<std::string> args = {"run", "patch.json", "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = Qvhost(args, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    ExpectTakeOneSampleLate(ReadAudio(dir + "/out.wav"), take, c.rate, c.frames);
}

// The first instance's input is a generator: the rate comes from the first
// file in the patch, wherever it is.
INSTANTIATE_TEST_SUITE_P(
    Patches, RunDefaults,
    ::testing::Values(PatchCase{"file_rate", "", {}, 44100, kTakeFrames},
                      PatchCase{"tail", R"("tail": "1s",)", {}, 44100, kTakeFrames + 44100},
                      PatchCase{"patch_rate", R"("rate": 22050, "tail": "1s",)", {}, 22050, kTakeFrames + 22050},
                      PatchCase{"option_tail_wins", R"("tail": "1s",)", {"--tail", "100"}, 44100, kTakeFrames + 100},
                      PatchCase{"length_then_tail", R"("length": 1000, "tail": 24,)", {}, 44100, 1024}),
    [](const auto& info) { return std::string(info.param.name); });

struct FileCase {
    const char* name;
    const char* module;
    const char* file;     // relative to the test folder ("" = the folder itself)
    const char* reason;   // in the note; null: no note
    const char* at;       // a timed change brings the file at this time ("10ms"); null: --set
    const char* asked;    // the time the note gives ("0.010 s")
};

class FilePins : public ::testing::TestWithParam<FileCase> {};

// The render runs either way (a player without its file plays silence); a
// note names the file and the pin only where the module reads the file.
TEST_P(FilePins, AFileThePlayerCannotReadIsNamedAndTheRenderRuns) {
    const FileCase& c = GetParam();
    if (BuiltPlugin(c.module).empty()) GTEST_SKIP() << "needs " << c.module;
    const std::string dir = Folder(std::string("file-pin-") + c.name);
    WriteFloatWav(dir + "/loop.wav", Take(), 48000);
    const std::string path = dir + (*c.file != '\0' ? std::string("/") + c.file : std::string());
    std::vector<std::string> args = {"render", c.module, "--length", "2048"};
    if (c.at == nullptr) {
        args.insert(args.end(), {"--set", "Wave File in=" + path});
    } else {
        args.insert(args.end(), {"--at", c.at, "Wave File in=" + path});
    }
    const Outcome o = Qvhost(args, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    if (c.reason == nullptr) {
        EXPECT_EQ(o.err, "");
        return;
    }
    ASSERT_EQ(Lines(o.err).size(), 1u) << o.err;
    EXPECT_NE(o.err.find("'" + path + "'"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("'Wave File in'"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(std::string(" at ") + c.asked + ","), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, FilePins,
    ::testing::Values(FileCase{"player_missing", "soundreel", "no-such.wav", "no such file", nullptr, "0.000 s"},
                      FileCase{"player_folder", "soundreel", "", "a folder", nullptr, "0.000 s"},
                      FileCase{"player_reads", "soundreel", "loop.wav", nullptr, nullptr, ""},
                      FileCase{"player_missing_in_a_change", "soundreel", "no-such.wav", "no such file", "10ms",
                               "0.010 s"},
                      FileCase{"player_reads_in_a_change", "soundreel", "loop.wav", nullptr, "10ms", ""},
                      FileCase{"recorder_new_file", "tapedeck", "take-to-be.wav", nullptr, nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// In a patch the name resolves against the patch's folder, and the silent
// render is still written.
TEST(FilePins, APatchNamesTheResolvedFileAndWritesTheSilentRender) {
    if (BuiltPlugin("soundreel").empty()) GTEST_SKIP() << "needs soundreel";
    const std::string dir = Folder("file-pin-patch");
    WriteText(dir + "/patch.json", R"({"length": 512, "instances": {"reel": {"plugin": "soundreel",
        "in": {"Gate": "10V"}, "set": {"Wave File in": "gone.wav"}, "out": {"Output L": "reel.wav"}}}})");
    const Outcome o = Qvhost({"run", "patch.json"}, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    ASSERT_EQ(Lines(o.err).size(), 1u) << o.err;
    EXPECT_NE(o.err.find("'" + Native(dir + "/gone.wav") + "'"), std::string::npos) << o.err;
    const Audio reel = ReadAudio(dir + "/reel.wav");
    EXPECT_EQ(reel.samples, std::vector<float>(512, 0.0f));
}

// An argument that starts with '/' is a path, never an option (Windows
// programs often take "/x" for one): a patch, its output and the log, each
// named by its absolute Unix path, which wine maps to drive Z:.
TEST(Paths, ArgumentsStartingWithASlashAreFilesNotOptions) {
    if (BuiltPlugin("mstovolt").empty()) GTEST_SKIP() << "needs mstovolt";
    const std::string dir = std::string(QVHOST_UNIX_DIR) + "/slash-paths";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    const std::string rooted = "/" + std::filesystem::path(dir).relative_path().generic_string();
    WriteText(dir + "/patch.json", R"({"length": 100, "instances": {"size": {"plugin": "mstovolt",
        "in": {"ms in": "100"}, "out": {"Volts out": ")" + rooted + R"(/size.wav"}}}})");
    const Outcome o = Qvhost({"run", rooted + "/patch.json", "--log", rooted + "/log.txt", "--quiet"}, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(ReadAudio(dir + "/size.wav").samples.size(), 100u);
    EXPECT_TRUE(Exists(dir + "/log.txt"));
}

}  // namespace
}  // namespace qvhosttest
