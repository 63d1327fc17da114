// qvhost render: known signals in, outputs read back with libsndfile and
// checked sample by sample against the modules' defined behaviour.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "qvhost_runner.h"

namespace qvhosttest {
namespace {

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in: it
// has to expand in the test body itself to end that test.
#define REQUIRE_PLUGIN(name) \
    if (BuiltPlugin(name).empty()) GTEST_SKIP() << name << " is not part of this build"

// ms to Voltage's conversion, worked in long double and rounded once.
float MsToVolts(float ms) {
    // Zero has no logarithm, so it maps to a fixed floor of -1.5.
    if (ms == 0.0f) return -1.5f;
    const long double x = ms;
    // At 100 ms the logarithm is 0, leaving 6.666666 * 0.1 = 0.6666666; at 1000 ms it is about
    // 3.3219, giving about 0.99886. Working in float throughout could round differently in the
    // last bit, and the callers compare for equality.
    return static_cast<float>((std::log(x * 0.01L) / std::log(2.0L) + 6.666666L) * 0.1L);
}

TEST(RenderDelay, SamplesModeDelaysAFileByExactlyOneSample) {
    REQUIRE_PLUGIN("delayline");
    const std::string dir = Folder("delay-one");
    std::vector<float> in(5000);
    // The sine plus a small sawtooth of 0 to 0.006 stays below 0.81 in size, inside full scale.
    for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.37f * static_cast<float>(i)) * 0.8f + 0.001f * (i % 7);
    WriteFloatWav(dir + "/in.wav", in, 48000);
    // Mode by index and value, Time Mode by label; the length follows the file.
    const Outcome o = Qvhost({"render", "delayline", "--block", "64", "--set", "Active=ON", "--set", "3=0",
                              "--set", "Time Mode=Samples", "--in", "Audio_In=in.wav", "--in", "Delay_Time=1V",
                              "--out", "Dly_Out=out.wav", "--quiet"},
                             dir);
    // Checked first, with the program's error text in the message, since the output file means
    // nothing after a failed run.
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const Audio out = ReadAudio(dir + "/out.wav");
    ASSERT_EQ(out.samples.size(), in.size());
    EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Nothing comes before the first input sample, so the delay puts out silence there.
    EXPECT_EQ(out.samples[0], 0.0f);
    // Equality is fair because float WAV files keep the sample bits on both sides. With blocks of
    // 64, sample 64 must be input 63, so the delay has to carry over block edges too. The last
    // input sample never comes out, as the output is no longer than the input.
    for (size_t i = 1; i < in.size(); ++i) ASSERT_EQ(out.samples[i], in[i - 1]) << "sample " << i;
}

TEST(RenderMsToVoltage, EveryTimedChangeConvertsFromItsOwnSample) {
    REQUIRE_PLUGIN("mstovolt");
    const std::string dir = Folder("mstovolt-values");
    // The position is kept as text because it goes on the command line as it stands; the check
    // below turns it into a number.
    struct Step {
        const char* at;
        float ms;
    };
    // Changes at block edges and inside blocks of 256.
    const std::vector<Step> steps = {{"0", 1.0f},      {"1000", 10.0f}, {"2048", 50.0f},  {"3000", 100.0f},
                                     {"4100", 200.0f}, {"5000", 1000.0f}, {"6000", 0.5f}, {"7000", 0.0f}};
    std::vector<std::string> args = {"render", "mstovolt", "--block", "256", "--length", "8000", "--in", "ms in=1"};
    for (const Step& s : steps) {
        char value[32];
        // Nine significant digits are enough for any float to survive the trip through text, so
        // qvhost parses the same value that MsToVolts gets below.
        std::snprintf(value, sizeof value, "ms in=%.9g", s.ms);
        args.insert(args.end(), {"--at", s.at, value});
    }
    args.insert(args.end(), {"--out", "Volts out=volts.wav", "--quiet"});
    const Outcome o = Qvhost(args, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const Audio out = ReadAudio(dir + "/volts.wav");
    ASSERT_EQ(out.samples.size(), 8000u);
    for (size_t k = 0; k < steps.size(); ++k) {
        const size_t from = std::stoul(steps[k].at);
        // Each value holds until the next change, the last one to the end of the render: 10 ms
        // covers samples 1000 to 2047.
        const size_t to = k + 1 < steps.size() ? std::stoul(steps[k + 1].at) : 8000;
        const float expected = MsToVolts(steps[k].ms);
        // Exact from the first sample of each stretch. Sample 1000 lies inside the block from 768
        // to 1023, so a conversion done once per block would fail here.
        for (size_t c = from; c < to; ++c) ASSERT_EQ(out.samples[c], expected) << steps[k].ms << " ms at sample " << c;
    }
    // The values the module documents.
    EXPECT_NEAR(out.samples[3000], 0.66666663f, 1e-8);
    // Literals, so that a mistake shared by the module and MsToVolts would still show. Floats just
    // below 1 are about 6e-8 apart, so this tolerance admits only the literal's own value.
    EXPECT_NEAR(out.samples[5000], 0.99885941f, 1e-8);
    EXPECT_NEAR(out.samples[6000], -0.097719021f, 1e-8);
}

// One mode and its expected staircase. The number of values also sets how long the render is:
// eight of them give 8 * 480 = 3840 samples.
struct TraverserCase {
    const char* mode;
    std::vector<float> after_pulse;  // value after pulse 1, 2, …
};

class RenderTraverser : public ::testing::TestWithParam<TraverserCase> {};

// Start 0, End 0.5 (5 V), Step Amount 0.1 (1 V), one pulse every 480
// samples from sample 0: the sequences worked by hand for each bound mode.
TEST_P(RenderTraverser, StepsOnEveryPulseEdgeAtItsSample) {
    REQUIRE_PLUGIN("traverser");
    const TraverserCase& t = GetParam();
    const std::string dir = Folder("traverser");
    // 100 pulses a second at 48000 samples a second; this must change together with the pulse rate
    // in the arguments below.
    const uint32_t kPeriod = 480;
    const uint32_t length = kPeriod * static_cast<uint32_t>(t.after_pulse.size());
    const Outcome o = Qvhost({"render", "traverser", "--length", std::to_string(length), "--in", "Pulse In=pulse:100Hz",
                              "--in", "Step Amount=1V", "--in", "End=5V", "--set", std::string("Mode=") + t.mode,
                              "--out", "Output=steps.wav", "--quiet"},
                             dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const Audio out = ReadAudio(dir + "/steps.wav");
    ASSERT_EQ(out.samples.size(), length);
    for (size_t k = 0; k < t.after_pulse.size(); ++k) {
        // The new value must be there on the pulse's own sample and hold until the next pulse: for
        // k = 2, samples 960 to 1439 are all 0.3.
        for (uint32_t c = static_cast<uint32_t>(k) * kPeriod; c < (k + 1) * kPeriod; ++c) {
            // Near, not equal, because adding 0.1 again and again in float gathers rounding error.
            ASSERT_NEAR(out.samples[c], t.after_pulse[k], 1e-6) << t.mode << ", pulse " << k + 1 << ", sample " << c;
        }
    }
}

// The modes agree up to 0.5 at pulse 5 and part at pulse 6: Continuous goes on to 0.6, Stop stays
// at 0.5, Wrap starts over at 0 and Reverse turns back to 0.4. Reverse has more pulses so that it
// also turns at the lower bound; the 1.49e-8 there is what float subtraction leaves in place of
// zero.
INSTANTIATE_TEST_SUITE_P(
    Modes, RenderTraverser,
    ::testing::Values(
        TraverserCase{"Continuous", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}},
        TraverserCase{"Stop at Bounds", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.5f, 0.5f}},
        TraverserCase{"Wrap at Bounds", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.0f, 0.1f, 0.2f}},
        TraverserCase{"Reverse at Bounds", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 1.49e-8f, 0.1f}}),
    [](const auto& info) {
        // GoogleTest does not accept blanks in a parameter name, so "Stop at Bounds" becomes
        // "StopatBounds".
        std::string name = info.param.mode;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
    });

TEST(RenderOutputs, PcmWidthsAndOneFileForTwoPins) {
    REQUIRE_PLUGIN("mstovolt");
    const std::string dir = Folder("outputs");
    const Outcome o = Qvhost({"render", "mstovolt", "--length", "100ms", "--in", "ms in=100", "--format", "pcm16",
                              "--out", "Volts out=v16.wav", "--out", "Volts out=both.aiff", "--out",
                              "Volts out=both.aiff", "--quiet"},
                             dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const Audio pcm = ReadAudio(dir + "/v16.wav");
    EXPECT_EQ(pcm.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // 100 ms at 48000 samples a second.
    ASSERT_EQ(pcm.samples.size(), 4800u);
    // One 16-bit step is 1/32768, the most that rounding to PCM may move the value.
    EXPECT_NEAR(pcm.samples[100], MsToVolts(100.0f), 1.0 / 32768);
    const Audio both = ReadAudio(dir + "/both.aiff");
    EXPECT_EQ(both.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
    // Naming one file in two --out arguments gives it two channels, one for each argument, instead
    // of writing it twice.
    ASSERT_EQ(both.channels, 2);
    EXPECT_EQ(both.Channel(0), both.Channel(1));
    // The full listing also shows that no temporary file stays behind.
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"both.aiff", "v16.wav"}));
}

// The containers both builds write through the same libsndfile, from one
// render: each file reads back as its own type, 16-bit, with the output's value.
TEST(RenderOutputs, EveryContainerOfBothBuilds) {
    REQUIRE_PLUGIN("mstovolt");
    const std::string dir = Folder("containers");
    const std::vector<std::pair<std::string, int>> containers = {
        {"wav", SF_FORMAT_WAV}, {"aiff", SF_FORMAT_AIFF}, {"w64", SF_FORMAT_W64},
        {"caf", SF_FORMAT_CAF}, {"flac", SF_FORMAT_FLAC}};
    std::vector<std::string> args = {"render", "mstovolt", "--length", "480", "--in", "ms in=100", "--format", "pcm16",
                                     "--quiet"};
    // All five files come from a single run, so one render has to feed several writers at once.
    for (const auto& [extension, type] : containers) args.insert(args.end(), {"--out", "Volts out=v." + extension});
    const Outcome o = Qvhost(args, dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    for (const auto& [extension, type] : containers) {
        const Audio a = ReadAudio(dir + "/v." + extension);
        // The whole format word is compared, so the byte-order bits must read back as zero too.
        EXPECT_EQ(a.format, type | SF_FORMAT_PCM_16) << extension;
        ASSERT_EQ(a.samples.size(), 480u) << extension;
        for (float sample : a.samples) ASSERT_NEAR(sample, MsToVolts(100.0f), 1.0 / 32768) << extension;
    }
}

// Binary mode keeps line-end bytes as they are, which the size and byte comparisons need. A file
// that cannot be opened reads as empty.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Container {
    const char* extension;
    int format;  // the default, as libsndfile reads it back (type and sample format)
};

// Float where the type holds it, else its widest PCM.
const Container kContainers[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},     {"aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    {"au", SF_FORMAT_AU | SF_FORMAT_FLOAT},       {"caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
    {"w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},     {"rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
    {"mat", SF_FORMAT_MAT4 | SF_FORMAT_FLOAT},    {"sf", SF_FORMAT_IRCAM | SF_FORMAT_FLOAT},
    {"pvf", SF_FORMAT_PVF | SF_FORMAT_PCM_32},    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {"paf", SF_FORMAT_PAF | SF_FORMAT_PCM_24},    {"sds", SF_FORMAT_SDS | SF_FORMAT_PCM_24},
    {"avr", SF_FORMAT_AVR | SF_FORMAT_PCM_16},    {"htk", SF_FORMAT_HTK | SF_FORMAT_PCM_16},
    {"iff", SF_FORMAT_SVX | SF_FORMAT_PCM_16},    {"mpc", SF_FORMAT_MPC2K | SF_FORMAT_PCM_16},
    {"voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16},
};

// Arguments for one render into every container of the table, plus a raw file. The names are
// relative, so the same list can be run in different folders.
std::vector<std::string> EveryContainer(const std::string& stem) {
    std::vector<std::string> args = {"render", "mstovolt", "--length", "1000", "--in", "ms in=sine:3:50"};
    for (const Container& c : kContainers) args.insert(args.end(), {"--out", "Volts out=" + stem + "." + c.extension});
    // Raw data has no header to tell a reader its format, so it stays out of the table and is
    // checked by size instead.
    args.insert(args.end(), {"--out", "Volts out=" + stem + ".raw"});
    return args;
}

// With no --format every container gets a format it holds, which the
// summary names.
TEST(RenderOutputs, EachFileTypeTakesItsOwnDefaultFormat) {
    REQUIRE_PLUGIN("mstovolt");
    const std::string dir = Folder("default-formats");
    const Outcome o = Qvhost(EveryContainer("v"), dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    for (const Container& c : kContainers) {
        const std::string name = std::string("v.") + c.extension;
        const Audio a = ReadAudio(dir + "/" + name);
        // The mask drops the byte-order bits, which the table does not list.
        EXPECT_EQ(a.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.format) << name;
        EXPECT_EQ(a.samples.size(), 1000u) << name;
        // The last branch takes whatever is left as pcm16, so a table entry with any other sample
        // format needs a branch of its own here.
        const char* word = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT   ? "float"
                           : (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_32 ? "pcm32"
                           : (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? "pcm24"
                                                                                : "pcm16";
        EXPECT_NE(o.out.find("wrote " + name + " (1 channel, " + word + ")"), std::string::npos) << o.out;
    }
    // 1000 samples of 4 bytes each.
    EXPECT_EQ(FileText(dir + "/v.raw").size(), 4000u);  // headerless float
}

// Rendered again more than a second later (file dates count seconds), every
// container holds the same bytes, and none of them the temporary name.
TEST(RenderOutputs, TheSameRenderTwiceWritesTheSameBytes) {
    REQUIRE_PLUGIN("mstovolt");
    const std::string first = Folder("same-bytes-1");
    const std::string second = Folder("same-bytes-2");
    std::vector<std::string> args = EveryContainer("v");
    // These types are written with two channels as well, since a header may differ between mono
    // and stereo.
    const char* const kStereo[] = {"wav", "aiff", "rf64", "caf", "flac"};
    for (const char* extension : kStereo) {
        for (int channel = 0; channel < 2; ++channel) {
            // The same file name twice in the list makes one two-channel file.
            args.insert(args.end(), {"--out", std::string("Volts out=s.") + extension});
        }
    }
    ASSERT_EQ(Qvhost(args, first).exit_code, 0);
    // Longer than a second, so the two runs fall in different seconds and a date stored in a
    // header would make the bytes differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(Qvhost(args, second).exit_code, 0);
    const std::vector<std::string> files = Entries(first);
    ASSERT_EQ(files, Entries(second));
    // 17 containers, the raw file and 5 stereo files: 23 in all. A lost or extra file would
    // otherwise pass if both runs agreed on it.
    EXPECT_EQ(files.size(), std::size(kContainers) + 1 + std::size(kStereo));
    for (const std::string& f : files) {
        const std::string bytes = FileText(first + "/" + f);
        // Two empty files would compare as equal, so emptiness is ruled out first.
        EXPECT_FALSE(bytes.empty()) << f;
        // EXPECT_TRUE on the comparison keeps whole binary files out of the failure message.
        EXPECT_TRUE(bytes == FileText(second + "/" + f)) << f << " differs";
        EXPECT_EQ(bytes.find(".qvhost-"), std::string::npos) << f << " holds the temporary name";
    }
}

TEST(RenderLog, JsonLinesCarryStatusesSleepsAndProcessSwitches) {
    REQUIRE_PLUGIN("delayline");
    const std::string dir = Folder("log");
    // No pin is set, so the module runs on its defaults. 4096 samples in blocks of 1024 make four
    // blocks, which leaves room for it to go to sleep after the first.
    const Outcome o = Qvhost({"render", "delayline", "--length", "4096", "--block", "1024", "--log", "log.jsonl",
                              "--log-format", "json", "--quiet"},
                             dir);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    std::ifstream in(dir + "/log.jsonl");
    std::vector<nlohmann::json> lines;
    // Each line has to be a complete JSON document of its own; parse throws on a broken one, and
    // that fails the test.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    ASSERT_FALSE(lines.empty());
    bool off_reported = false, slept = false, switched = false;
    // The flags only record that each kind of event turned up somewhere, so their order in the log
    // is free. The type of event is tested before the pin fields are read, because only some
    // events need to have them.
    for (const nlohmann::json& j : lines) {
        EXPECT_EQ(j["instance"], "delayline");
        // Left OFF: Dly_Out is one last change, and once a block of silence is out the module sleeps.
        if (j["what"] == "status" && j["pin_name"] == "Dly_Out" && j["status"] == "one_change") off_reported = true;
        if (j["what"] == "sleep") {
            slept = true;
            EXPECT_EQ(j["clock"], 0);  // requested in the call that starts at 0
        }
        if (j["what"] == "process_function") switched = true;
    }
    EXPECT_TRUE(off_reported && slept && switched);
}

TEST(RenderPins, NamesWithBlanksAndQuotesAndNamesSharedByAnInputAndAnOutput) {
    REQUIRE_PLUGIN("traverser");
    REQUIRE_PLUGIN("soundreel");
    const std::string dir = Folder("pin-names");
    Outcome o = Qvhost({"render", "traverser", "--length", "256", "--set", "Tolerance for \"equal\"=0.001", "--quiet"}, dir);
    // EXPECT rather than ASSERT, so the second render is tried even when this one fails.
    EXPECT_EQ(o.exit_code, 0) << o.err;
    // "File Pos" is input 3 and output 11 of soundreel.
    o = Qvhost({"render", "soundreel", "--length", "256", "--in", "File Pos=5V", "--out", "File Pos=pos.wav", "--quiet"},
               dir);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    // The exit code alone would not show that the name after --out was taken as the output pin.
    EXPECT_TRUE(Exists(dir + "/pos.wav"));
}

TEST(RenderSummary, PrintsLevelsPerOutputAndNothingOnStandardError) {
    REQUIRE_PLUGIN("mstovolt");
    // Run without --quiet, as the summary is what is checked, and without --out, so levels are
    // expected even for an output that goes to no file.
    const Outcome o = Qvhost({"render", "mstovolt", "--length", "2s", "--in", "ms in=100"}, Folder("summary"));
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err, "");  // no progress bar without a terminal
    EXPECT_NE(o.out.find("Volts out"), std::string::npos) << o.out;
    // 0.6666666 of full scale is 6.67 V at 10 V full scale, and 20 * log10(0.6666666) is about
    // -3.5 dB.
    EXPECT_NE(o.out.find("6.67 V (-3.5 dBFS)"), std::string::npos) << o.out;
}

// Peak and RMS of a file delayed by one sample, worked in long double:
// the peak once inside the eight-sample stretches the meter takes
// together, once in the few samples after the last of them.
TEST(RenderSummary, PeakAndRmsWhereverThePeakFalls) {
    REQUIRE_PLUGIN("delayline");
    // The delay moves input 5 to output 6, inside the first stretch of eight. Input 999 moves to
    // output 1000, the single sample left over after 125 full stretches.
    for (const size_t peak_at : {size_t{5}, size_t{999}}) {
        const std::string dir = Folder("summary-levels");
        std::vector<float> in(1001);
        for (size_t i = 0; i < in.size(); ++i) in[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        // Three times the height of the sine, so it is the peak beyond doubt, and negative, so a
        // meter that forgets the absolute value would miss it.
        in[peak_at] = -0.9f;
        WriteFloatWav(dir + "/in.wav", in, 48000);
        const Outcome o = Qvhost({"render", "delayline", "--set", "Active=ON", "--set", "Mode=0", "--set",
                                  "Time Mode=Samples", "--in", "Delay_Time=1V", "--in", "Audio_In=in.wav"},
                                 dir);
        ASSERT_EQ(o.exit_code, 0) << o.err;
        long double peak = 0.0L, squares = 0.0L;
        for (size_t i = 0; i + 1 < in.size(); ++i) {  // the last sample is still in the delay
            peak = std::max(peak, std::fabs(static_cast<long double>(in[i])));
            squares += static_cast<long double>(in[i]) * in[i];
        }
        const auto text = [](long double v) {
            char volts[32], db[32];
            // The # keeps trailing zeros, so the 0.9 peak prints as 9.00 and not as 9.
            std::snprintf(volts, sizeof volts, "%#.3g", static_cast<double>(v * 10.0L));
            std::snprintf(db, sizeof db, " V (%.1f dBFS)", static_cast<double>(20.0L * std::log10(v)));
            return std::string(volts) + db;
        };
        // Divided by all 1001 samples though only 1000 were summed: the silent first output sample
        // adds nothing to the squares but counts towards the mean. Peak and RMS are searched as
        // one string, so their order and spacing are checked too.
        const std::string expected = text(peak) + "  " + text(std::sqrt(squares / in.size()));
        EXPECT_NE(o.out.find(expected), std::string::npos) << "peak at " << peak_at << ": " << expected << "\n" << o.out;
    }
}

// Needs no plug-in, so it runs in every build. The checks are EXPECTs, so one command's failure
// does not hide the others.
TEST(Help, EveryCommandExplainsItselfWithExamples) {
    for (const char* command : {"info", "render", "run", "demo"}) {
        const Outcome o = Qvhost({command, "--help"}, Folder("help"));
        EXPECT_EQ(o.exit_code, 0) << command;
        EXPECT_NE(o.out.find("Examples:"), std::string::npos) << command << ":\n" << o.out;
    }
}

}  // namespace
}  // namespace qvhosttest
