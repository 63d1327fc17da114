// Bad input: exit code 2, one line on standard error that names what is at
// fault, and no file written (under its final name or any other).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qvhost_runner.h"

namespace qvhosttest {
namespace {

// One refused command line. The arguments follow "render", with the plug-in first; the message is
// a fragment that must appear on standard error. The name ends both the folder name and the test
// name, so it must be unique and hold only letters, digits and underscores, as GoogleTest
// requires.
struct BadInput {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

// Counts matches that do not overlap, since each search resumes behind the last match. The part
// must not be empty: the search position would then never advance and the loop would not end.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class RenderRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(RenderRefuses, WithOneLineAndNoFileWritten) {
    if (BuiltPlugin("delayline").empty()) GTEST_SKIP() << "needs delayline";
    const BadInput& b = GetParam();
    const std::string dir = Folder(std::string("refuse-") + b.name);
    // Each case gets all three files, though one case needs each: text under an audio suffix for
    // not_audio, a library that is none for plugin_does_not_load, a single channel for
    // no_such_channel. The unnamed streams close at the end of their statements, so the contents
    // are on disk before qvhost starts.
    std::ofstream(dir + "/notes.wav") << "these are not audio samples\n";
    std::ofstream(dir + "/fake.so") << "not a library\n";
    WriteFloatWav(dir + "/mono.wav", std::vector<float>(100, 0.25f), 48000);
    // Taken after the fixtures are written and before the run, so that whatever the comparison
    // below finds extra came from qvhost. It compares names, not contents.
    const std::vector<std::string> before = Entries(dir);
    std::vector<std::string> args = {"render"};
    // For misspelt_pin the line becomes: render delayline --in Audio_Inn=5V, followed by the three
    // outputs.
    args.insert(args.end(), b.arguments.begin(), b.arguments.end());
    // Every case asks for an output too; none may appear.
    args.insert(args.end(), {"--out", "Dly_Out=out.wav", "--log", "log.txt", "--picture", "p.png"});
    const Outcome o = Qvhost(args, dir);
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
    // rfind with position 0 can match only at the start, so this checks how the line begins.
    EXPECT_EQ(o.err.rfind("qvhost", 0), 0u) << o.err;
    // A fragment is enough, so a row can leave out what depends on the build or the machine, such
    // as the folders listed after "not found in ".
    EXPECT_NE(o.err.find(b.message), std::string::npos) << o.err;
    EXPECT_EQ(Entries(dir), before);
    // The option at fault is named, once.
    for (size_t i = 0; i + 1 < b.arguments.size(); ++i) {
        // The loop bound covers only the argument after the option. An --at row is read one
        // further, so it must always carry both a time and an assignment.
        const std::string& option = b.arguments[i];
        if (option != "--in" && option != "--set" && option != "--at") continue;
        // Rebuilds the option as the messages quote it: --at, soon, Active=ON becomes --at soon
        // 'Active=ON', while --in, Audio_In becomes --in 'Audio_In'.
        const std::string named = option == "--at" ? "--at " + b.arguments[i + 1] + " '" + b.arguments[i + 2] + "'"
                                                   : option + " '" + b.arguments[i + 1] + "'";
        // At most once rather than exactly once, because messages such as the one for misspelt_pin
        // are not required to quote the option. What fails here is the same prefix put in front
        // twice.
        EXPECT_LE(Occurrences(o.err, named), 1u) << o.err;
    }
}

// Each row should have a single fault, or the one-line check could meet a different message than
// the row expects. In tail_past_the_clock, 4294967000 + 296 is 4294967296, exactly 2^32 and one
// more than a 32-bit clock can hold.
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
        BadInput{"bad_generator", {"delayline", "--in", "Audio_In=sine:fast"},
                 "--in 'Audio_In=sine:fast': sine: 'fast' is not a frequency"},
        BadInput{"notes_without_frequencies", {"delayline", "--in", "Audio_In=notes:"},
                 "--in 'Audio_In=notes:': notes needs a list of frequencies"},
        BadInput{"generator_in_a_change", {"delayline", "--at", "1s", "Audio_In=pulse:1:2"},
                 "--at 1s 'Audio_In=pulse:1:2': pulse width '2' is not within 0..1"},
        BadInput{"missing_file_in_a_change", {"delayline", "--at", "1s", "Audio_In=gone.wav"},
                 "--at 1s 'Audio_In=gone.wav': 'gone.wav' is neither a file"},
        BadInput{"bad_length", {"delayline", "--length", "2.5"}, "length: '2.5' is not a time"},
        BadInput{"bad_tail", {"delayline", "--tail", "later"}, "tail: 'later' is not a time"},
        BadInput{"tail_past_the_clock", {"delayline", "--length", "4294967000", "--tail", "296"},
                 "length 4294967296 with the tail is longer than 2^32 samples"},
        BadInput{"bad_time", {"delayline", "--at", "soon", "Active=ON"}, "--at soon 'Active=ON': time: 'soon' is not a time"},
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
    // All the rounds share this folder and no fixture is put in it, so it has to be empty after
    // each round; a file left by one round would fail the later ones too.
    const std::string dir = Folder("refuse-late-output");
    // The second output is the one that fails, and the message is a string rather than a literal
    // because one of them is built at run time with the path as Native spells it.
    struct Late {
        std::string second;
        std::vector<std::string> more;
        std::string message;
    };
    for (const Late& late : std::vector<Late>{
             {"Dly_Out=nowhere/out.wav", {},
              "--out 'Dly_Out=nowhere/out.wav': cannot write '" + Native("nowhere/out.wav") +
                  "': folder 'nowhere' does not exist"},
             {"Dly_Out=out.flac", {"--format", "float"},
              "cannot write 'out.flac' as float with 1 channel: the file type holds pcm16, pcm24"},
             {"Dly_Out=out.xi", {}, "cannot write 'out.xi' with 1 channel: the file type holds none of"},
             {"Dly_Out=out.sd2", {}, "qvhost does not write SD2 files"},
             {"Dly_Out=out.xyz", {}, "unknown audio file type 'xyz'"}}) {
        const std::string& second = late.second;
        const std::string& message = late.message;
        // first.wav is a valid output and comes first, so the refusal has to come from the second
        // one.
        std::vector<std::string> args = {"render", "delayline", "--out", "Dly_Out=first.wav", "--out", second};
        args.insert(args.end(), late.more.begin(), late.more.end());
        const Outcome o = Qvhost(args, dir);
        EXPECT_EQ(o.exit_code, 2) << second;
        EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
        EXPECT_TRUE(Entries(dir).empty()) << second;
    }
}

}  // namespace
}  // namespace qvhosttest
