// qvhost run: patches of several instances; outputs handed on along wires,
// statuses propagated (waking sleepers), cycles refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qvhost_runner.h"

namespace qvhosttest {
namespace {

// The expected output, in sample units: 100 ms gives log2(1) + 6.666666 = 6.666666, times 0.1 =
// 0.6666666; 200 ms gives 0.7666666, so a doubling adds 0.1, or 1 V. The sum is done in long
// double and narrowed once at the end, because the test compares for exact equality. The time must
// be above zero for the logarithm.
float MsToVolts(float ms) {
    const long double x = ms;
    return static_cast<float>((std::log(x * 0.01L) / std::log(2.0L) + 6.666666L) * 0.1L);
}

// Binary mode keeps the line ends as given on Windows too. The stream closes on return, so the
// text is complete before qvhost is started to read it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// True only if every named plug-in has a path; a single absent one makes the calling test skip.
bool Built(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (BuiltPlugin(n).empty()) return false;
    }
    return true;
}

// ms to Voltage sleeps one block after its static input arrives; its held
// output runs on through the wires. At sample 24000 (inside a block) its
// input changes: it wakes, reports a one-change status there, and that
// status wakes ChangePulse, which pulses from exactly that sample.
TEST(RunPatch, AWireFromASleepingUpstreamHoldsAndItsStatusWakesTheModuleDownstream) {
    if (!Built({"mstovolt", "changepulse", "delayline"})) GTEST_SKIP() << "needs mstovolt, changepulse, delayline";
    const std::string dir = Folder("patch-sleep");
    // The change at 0.5 s is sample 24000, which lies 448 samples into the block that starts at 23
    // * 1024 = 23552. Both wires leave the same output, so one held value has to serve two
    // readers.
    WriteText(dir + "/patch.json", R"({
      "rate": 48000, "block": 1024, "length": 48000,
      "instances": {
        "size": {"plugin": "mstovolt", "in": {"ms in": "100"}, "at": [["0.5s", "ms in", "200"]],
                 "out": {"Volts out": "size.wav"}},
        "gate": {"plugin": "changepulse", "out": {"Gate": "gate.wav"}},
        "late": {"plugin": "delayline", "in": {"Delay_Time": "1V"},
                 "set": {"Active": "ON", "Mode": "Static Time", "Time Mode": "Samples"},
                 "out": {"Dly_Out": "late.wav"}}
      },
      "wires": [["size.Volts out", "gate.CV In"], ["size.Volts out", "late.Audio_In"]]
    })");
    const Outcome o = Qvhost({"run", "patch.json", "--log", "log.jsonl", "--log-format", "json"}, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;

    const std::vector<float> size = ReadAudio(dir + "/size.wav").samples;
    const std::vector<float> gate = ReadAudio(dir + "/gate.wav").samples;
    const std::vector<float> late = ReadAudio(dir + "/late.wav").samples;
    // The lengths are asserted first because the loop below indexes all three vectors up to 47999.
    ASSERT_EQ(size.size(), 48000u);
    ASSERT_EQ(gate.size(), 48000u);
    ASSERT_EQ(late.size(), 48000u);
    // kChange has to follow the rate and the "0.5s" in the patch. The pulse is 2049 samples long:
    // the gate is high from 24000 to 26048 and low again at 26049.
    const uint32_t kChange = 24000, kPulse = 2 * 1024 + 1;
    for (uint32_t c = 0; c < 48000; ++c) {
        ASSERT_EQ(size[c], MsToVolts(c < kChange ? 100.0f : 200.0f)) << c;
        // late runs one sample behind: at 24000 it still gives the value for 100 ms and at 24001
        // the one for 200 ms. Sample 0 has no predecessor, hence the separate case.
        ASSERT_EQ(late[c], c == 0 ? 0.0f : size[c - 1]) << c;
        // The gate must also stay low from sample 0 on: the first value to arrive on the wire does
        // not count as a change.
        ASSERT_EQ(gate[c], c >= kChange && c < kChange + kPulse ? 1.0f : 0.0f) << c;
    }

    // The log: both sleep before the change; the change wakes size, whose
    // status reaches gate's input at the same clock.
    std::ifstream in(dir + "/log.jsonl");
    std::vector<std::string> around;
    for (std::string line; std::getline(in, line);) {
        // The object is const, so operator[] may only be used on keys that are present; pin and
        // status are therefore tested with contains first, as the resume entries have neither.
        const nlohmann::json j = nlohmann::json::parse(line);
        if (j["clock"] != kChange) continue;
        // Flattens an entry to one string, for example "size pin_status 0 one_change" from
        // instance, what, pin and status.
        std::string what = j["instance"].get<std::string>() + " " + j["what"].get<std::string>();
        if (j.contains("pin")) what += " " + std::to_string(j["pin"].get<int>());
        if (j.contains("status")) what += " " + j["status"].get<std::string>();
        around.push_back(what);
    }
    // The order matters: size finishes with the status on its output before gate resumes, and gate
    // sees that status on its own input before it reports one.
    const std::vector<std::string> expected = {"size resume",           "size pin_status 0 one_change",
                                               "size status 1 one_change", "gate resume",
                                               "gate pin_status 0 one_change", "gate status 1 one_change"};
    // Only the first six entries are compared, so others at the same clock may follow. The min
    // keeps the range valid when fewer were logged, and the comparison then fails instead of
    // reading past the end.
    EXPECT_EQ(std::vector<std::string>(around.begin(), around.begin() + std::min(around.size(), expected.size())),
              expected);
    EXPECT_NE(o.out.find("size "), std::string::npos) << o.out;
}

// A float output in volts feeds a sample input in sample units.
TEST(RunPatch, AFloatOutputFeedsASampleInputInVolts) {
    if (!Built({"levelgrab", "delayline"})) GTEST_SKIP() << "needs levelgrab and delayline";
    const std::string dir = Folder("patch-float");
    // With a delay of 0 V, copy passes its input on at the same sample, so copy.wav shows what the
    // wire delivered.
    WriteText(dir + "/patch.json", R"({
      "length": 4096,
      "instances": {
        "grab": {"plugin": "levelgrab", "in": {"Volts": "3.5V"}, "out": {"Float": "float.wav"}},
        "copy": {"plugin": "delayline", "in": {"Delay_Time": "0V"},
                 "set": {"Active": "ON", "Mode": "Static Time", "Time Mode": "Samples"}, "out": {"Dly_Out": "copy.wav"}}
      },
      "wires": [["grab.Float", "copy.Audio_In"]]
    })");
    const Outcome o = Qvhost({"run", "patch.json", "--quiet"}, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const std::vector<float> value = ReadAudio(dir + "/float.wav").samples;
    const std::vector<float> copy = ReadAudio(dir + "/copy.wav").samples;
    ASSERT_EQ(copy.size(), 4096u);
    // Follows the rounding of the value: 3.5 V arrives as 0.35f, is multiplied by 10 in double and
    // narrowed to float. A plain 3.5f would assume that these steps round to it exactly.
    EXPECT_EQ(value[0], static_cast<float>(0.35f * 10.0));  // LevelGrab publishes volts at once
    // The wire turns volts into sample units by dividing by 10, so 3.5 becomes 0.35 at every
    // sample, the first included.
    for (size_t c = 0; c < copy.size(); ++c) ASSERT_EQ(copy[c], value[c] / 10.0f) << c;
}

// A player's file is judged when the player asks for it: the recorder has
// written take.wav by 100 ms, when "late" asks and plays it; "early" asked
// at 0, before the recorder's first write, so it plays silence and the one
// note names it.
TEST(RunPatch, AFileARecorderWritesIsNotedOnlyForThePlayerThatAskedBeforeIt) {
    if (!Built({"tapedeck", "soundreel"})) GTEST_SKIP() << "needs tapedeck and soundreel";
    const std::string dir = Folder("patch-recorded-file");
    // Recording stops at 50 ms (sample 2400) and late asks at 100 ms (sample 4800), so the take is
    // finished by then. The raw string needs the json delimiter because the pin name "Input L
    // (mono)" contains a parenthesis followed by a quote, which would end a plain one.
    WriteText(dir + "/patch.json", R"json({
      "rate": 48000, "block": 256, "length": 9600,
      "instances": {
        "rec": {"plugin": "tapedeck", "in": {"Gate": "5V", "Input L (mono)": "sine:440", "Input R": "sine:440"},
                "set": {"Wave File in": "take.wav", "File Format": "16-bit stereo PCM", "Record/Stop": "Record"},
                "at": [["50ms", "Record/Stop", "Stop"]]},
        "late": {"plugin": "soundreel", "in": {"Gate": "10V"}, "at": [["100ms", "Wave File in", "take.wav"]],
                 "out": {"Output L": "late.wav"}},
        "early": {"plugin": "soundreel", "in": {"Gate": "10V"}, "set": {"Wave File in": "take.wav"},
                  "out": {"Output L": "early.wav"}}
      }
    })json");
    const Outcome o = Qvhost({"run", "patch.json"}, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // A note is not an error: the exit code stays 0. Exactly one line also shows that late caused
    // none.
    ASSERT_EQ(Lines(o.err).size(), 1u) << o.err;
    EXPECT_EQ(o.err.rfind("qvhost: note: early asked for '" + Native(dir + "/take.wav") + "' at 0.000 s", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("(no such file)"), std::string::npos) << o.err;
    const std::vector<float> late = ReadAudio(dir + "/late.wav").samples;
    const std::vector<float> early = ReadAudio(dir + "/early.wav").samples;
    ASSERT_EQ(late.size(), 9600u);
    // Silent to the end, even though take.wav exists for most of the run: the file is not looked
    // for again after the first request.
    EXPECT_EQ(early, std::vector<float>(9600, 0.0f));
    float loudest = 0.0f;
    // The 2400 samples from the moment late asks, as long as the recording itself. A 5 V sine
    // peaks at 0.5 in sample units, so 0.4 leaves some room.
    for (size_t c = 4800; c < 7200; ++c) loudest = std::max(loudest, std::fabs(late[c]));
    EXPECT_GT(loudest, 0.4f);  // the recorded 5 V sine, 16-bit
}

// One refused patch: the json text is written out as it stands, so it may be malformed, and the
// message is a fragment of the expected line.
struct BadPatch {
    const char* name;
    const char* json;
    const char* message;
};

class RunRefuses : public ::testing::TestWithParam<BadPatch> {};

TEST_P(RunRefuses, WithOneLineAndExitCodeTwo) {
    if (!Built({"delayline"})) GTEST_SKIP() << "needs delayline";
    const BadPatch& p = GetParam();
    const std::string dir = Folder(std::string("bad-patch-") + p.name);
    WriteText(dir + "/patch.json", p.json);
    const Outcome o = Qvhost({"run", "patch.json"}, dir);
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
    EXPECT_NE(o.err.find(p.message), std::string::npos) << o.err;
    // The patch must be the only file left. The cycle row asks for a.wav, so there this also shows
    // that no output was created.
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"patch.json"});
}

// Each row breaks one rule. In wired_and_fed, Audio_In of b would have two sources, the wire and
// the constant 5V; in cycle, each instance needs the other's output first, so no order of running
// them exists.
INSTANTIATE_TEST_SUITE_P(
    Patches, RunRefuses,
    ::testing::Values(
        BadPatch{"cycle",
                 R"({"instances": {"a": {"plugin": "delayline", "out": {"Dly_Out": "a.wav"}}, "b": {"plugin": "delayline"}},
                     "wires": [["a.Dly_Out", "b.Audio_In"], ["b.Dly_Out", "a.Audio_In"]]})",
                 "the patch has a cycle: a -> b -> a"},
        BadPatch{"unknown_instance",
                 R"({"instances": {"delay": {"plugin": "delayline"}}, "wires": [["dealy.Dly_Out", "delay.Audio_In"]]})",
                 "no instance 'dealy'; did you mean 'delay'?"},
        BadPatch{"wire_into_output",
                 R"({"instances": {"a": {"plugin": "delayline"}, "b": {"plugin": "delayline"}},
                     "wires": [["a.Dly_Out", "b.Dly_Out"]]})",
                 "pin 5 'Dly_Out' of delayline is an output, not an input"},
        BadPatch{"wired_and_fed",
                 R"({"instances": {"a": {"plugin": "delayline"}, "b": {"plugin": "delayline", "in": {"Audio_In": "5V"}}},
                     "wires": [["a.Dly_Out", "b.Audio_In"]]})",
                 "pin 0 'Audio_In' of b is wired and also given a value"},
        BadPatch{"unknown_key", R"({"instances": {"a": {"plugin": "delayline"}}, "wire": []})",
                 "unknown key 'wire'; did you mean 'wires'?"},
        BadPatch{"not_json", R"({"instances": )", "not valid JSON"},
        BadPatch{"no_plugin", R"({"instances": {"a": {"in": {}}}})", "instance 'a': \"plugin\" is missing"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvhosttest
