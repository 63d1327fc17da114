// Bad input: exit code 2, one line on standard error that names what is at
// fault, and no file written (under its final name or any other).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qvhost_runner.h"

namespace qvhosttest {
namespace {

struct BadInput {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

class RenderRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(RenderRefuses, WithOneLineAndNoFileWritten) {
    if (BuiltPlugin("delayline").empty()) GTEST_SKIP() << "needs delayline";
    const BadInput& b = GetParam();
    const std::string dir = Folder(std::string("refuse-") + b.name);
    std::ofstream(dir + "/notes.wav") << "these are not audio samples\n";
    std::ofstream(dir + "/fake.so") << "not a library\n";
    WriteFloatWav(dir + "/mono.wav", std::vector<float>(100, 0.25f), 48000);
    const std::vector<std::string> before = Entries(dir);
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), b.arguments.begin(), b.arguments.end());
    // Every case asks for an output too; none may appear.
    args.insert(args.end(), {"--out", "Dly_Out=out.wav", "--log", "log.txt", "--picture", "p.png"});
    const Outcome o = Qvhost(args, dir);
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
    EXPECT_EQ(o.err.rfind("qvhost", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(b.message), std::string::npos) << o.err;
    EXPECT_EQ(Entries(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderRefuses,
    ::testing::Values(
        BadInput{"misspelt_pin", {"delayline", "--in", "Audio_Inn=5V"},
                 "delayline has no input pin 'Audio_Inn'; did you mean 'Audio_In'?"},
        BadInput{"output_as_input", {"delayline", "--in", "Dly_Out=5V"},
                 "pin 5 'Dly_Out' of delayline is an output, not an input"},
        BadInput{"pin_index_past_the_end", {"delayline", "--set", "12=1"}, "delayline has no pin 12 (pins 0 to 7)"},
        BadInput{"choice_not_in_list", {"delayline", "--set", "Mode=Fast"},
                 "'Fast' is not a choice of pin 3 'Mode' of delayline (Static Time (0), Modulated Time (1))"},
        BadInput{"choice_value_not_in_list", {"delayline", "--set", "Max Delay(s)=12"},
                 "'12' is not a choice of pin 6 'Max Delay(s)' of delayline"},
        BadInput{"sample_input_set", {"delayline", "--set", "Audio_In=0.5"}, "is a sample input; feed it with --in"},
        BadInput{"choice_fed", {"delayline", "--in", "Active=1"}, "is a choice pin; set it with --set"},
        BadInput{"missing_file", {"delayline", "--in", "Audio_In=missing.wav"},
                 "'missing.wav' is neither a file, a constant"},
        BadInput{"not_audio", {"delayline", "--in", "Audio_In=notes.wav"}, "notes.wav"},
        BadInput{"no_such_channel", {"delayline", "--in", "Audio_In=mono.wav:2"},
                 "mono.wav' has 1 channel; there is no channel 2"},
        BadInput{"bad_generator", {"delayline", "--in", "Audio_In=sine:fast"}, "'fast' is not a frequency"},
        BadInput{"bad_length", {"delayline", "--length", "2.5"}, "length: '2.5' is not a time"},
        BadInput{"bad_tail", {"delayline", "--tail", "later"}, "tail: 'later' is not a time"},
        BadInput{"tail_past_the_clock", {"delayline", "--length", "4294967000", "--tail", "296"},
                 "length 4294967296 with the tail is longer than 2^32 samples"},
        BadInput{"bad_time", {"delayline", "--at", "soon", "Active=ON"}, "'soon' is not a time"},
        BadInput{"bad_format", {"delayline", "--format", "pcm12"}, "unknown sample format 'pcm12'"},
        BadInput{"missing_equals", {"delayline", "--in", "Audio_In"}, "--in 'Audio_In': expected PIN=SOURCE"},
        BadInput{"unknown_plugin", {"delaylin"}, "plug-in 'delaylin' not found in "},
        BadInput{"plugin_does_not_load", {"./fake.so"}, "plug-in './fake.so' does not load"},
        BadInput{"unknown_option", {"delayline", "--speed", "2"}, "--speed"},
        BadInput{"bad_log_format", {"delayline", "--log-format", "xml"}, "'xml' is neither text nor json"}),
    [](const auto& info) { return std::string(info.param.name); });

// Outputs are opened before anything runs: when a later one cannot be, the
// earlier ones leave nothing behind either.
TEST(RenderRefuses, AnOutputThatCannotBeWrittenLeavesTheOthersUnwritten) {
    if (BuiltPlugin("delayline").empty()) GTEST_SKIP() << "needs delayline";
    const std::string dir = Folder("refuse-late-output");
    for (const auto& [second, message] : std::vector<std::pair<std::string, std::string>>{
             {"Dly_Out=nowhere/out.wav", "folder 'nowhere' does not exist"},
             {"Dly_Out=out.flac", "cannot write 'out.flac' as float"},
             {"Dly_Out=out.xyz", "unknown audio file type 'xyz'"}}) {
        const Outcome o = Qvhost({"render", "delayline", "--out", "Dly_Out=first.wav", "--out", second}, dir);
        EXPECT_EQ(o.exit_code, 2) << second;
        EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
        EXPECT_TRUE(Entries(dir).empty()) << second;
    }
}

}  // namespace
}  // namespace qvhosttest
