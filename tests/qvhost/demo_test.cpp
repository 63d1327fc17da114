// qvhost demo: from a folder that does not exist yet it leaves every file
// it names; the patch it writes runs again to the same samples.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvhost_runner.h"
#include "qvtest.h"

namespace qvhosttest {
namespace {

bool AllEightBuilt() {
    for (const char* n : {"soundreel", "tapedeck", "delayline", "hall8", "traverser", "changepulse", "mstovolt", "levelgrab"}) {
        if (BuiltPlugin(n).empty()) return false;
    }
    return true;
}

double Rms(const std::vector<float>& s, size_t from, size_t to) {
    long double sum = 0.0L;
    for (size_t i = from; i < to; ++i) sum += static_cast<long double>(s[i]) * s[i];
    return to > from ? static_cast<double>(std::sqrt(sum / (to - from))) : 0.0;
}

class Demo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!AllEightBuilt()) return;
        root_ = new std::string(Folder("demo"));
        outcome_ = new Outcome(Qvhost({"demo", "--out", "fresh/demo"}, *root_));
    }
    static void TearDownTestSuite() {
        delete root_;
        delete outcome_;
        root_ = nullptr;
        outcome_ = nullptr;
    }
    void SetUp() override {
        if (!AllEightBuilt()) GTEST_SKIP() << "the demo needs all eight plug-ins";
        ASSERT_EQ(outcome_->exit_code, 0) << outcome_->err;
    }
    static std::string Path(const std::string& name) { return *root_ + "/fresh/demo/" + name; }

    static std::string* root_;
    static Outcome* outcome_;
};

std::string* Demo::root_ = nullptr;
Outcome* Demo::outcome_ = nullptr;

TEST_F(Demo, WritesEveryFileItNamesIntoAFolderItMakes) {
    size_t named = 0;
    for (const std::string& line : Lines(outcome_->out)) {
        if (line.rfind("wrote ", 0) != 0) continue;
        const std::string path = line.substr(6, line.find(" (") - 6);
        EXPECT_TRUE(Exists(path)) << path;
        ++named;
    }
    const std::vector<std::string> files = Entries(*root_ + "/fresh/demo");
    for (const std::string& f : files) EXPECT_NE(f[0], '.') << "left behind: " << f;
    if (qvtest::IsWin32Build()) {
        // No picture in this build, and a note that says so.
        EXPECT_EQ(named, 11u) << outcome_->out;  // nine outputs, log, patch
        EXPECT_FALSE(Exists(Path("demo.png")));
        EXPECT_NE(outcome_->err.find("demo.png' not drawn: pictures need cairo and FFTW"), std::string::npos)
            << outcome_->err;
        return;
    }
    EXPECT_EQ(named, 12u) << outcome_->out;  // nine outputs, picture, log, patch
    std::ifstream png(Path("demo.png"), std::ios::binary);
    char signature[8] = {};
    png.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// The reel plays the phrase the recorder of the same patch writes before
// the reel asks for it: nothing on standard error but, in a build without
// pictures, the one line that says so.
TEST_F(Demo, RunsWithoutANote) {
    const std::vector<std::string> lines = Lines(outcome_->err);
    if (qvtest::IsWin32Build()) {
        ASSERT_EQ(lines.size(), 1u) << outcome_->err;
        EXPECT_NE(lines[0].find("demo.png' not drawn: pictures need cairo and FFTW"), std::string::npos) << lines[0];
        return;
    }
    EXPECT_EQ(outcome_->err, "");
}

TEST_F(Demo, SummaryListsEveryInstanceWithItsRealTimeFactorAndTimeAsleep) {
    for (const char* instance : {"recorder", "lfo", "clock", "steps", "reel", "size", "delay", "hall"}) {
        bool found = false;
        for (const std::string& line : Lines(outcome_->out)) {
            if (line.rfind(std::string(instance) + " ", 0) == 0 && line.find("x ") != std::string::npos &&
                line.find(" s (") != std::string::npos) {
                found = true;
            }
        }
        EXPECT_TRUE(found) << instance << " missing from:\n" << outcome_->out;
    }
}

TEST_F(Demo, TapeDeckRecordsThePhraseThatSoundReelPlaysIntoTheDelayAndReverb) {
    // Recorded from 0 to 2 s: 16-bit stereo.
    const Audio phrase = ReadAudio(Path("phrase.wav"));
    EXPECT_EQ(phrase.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(phrase.channels, 2);
    EXPECT_EQ(phrase.samples.size(), 2u * 96000u);
    EXPECT_GT(Rms(phrase.Channel(0), 0, 96000), 0.05);
    // Played from 2.1 s on, and heard through the delay (0.3 s) and the reverb.
    const std::vector<float> reel = ReadAudio(Path("reel-left.wav")).samples;
    const std::vector<float> hall = ReadAudio(Path("hall-output.wav")).samples;
    ASSERT_EQ(reel.size(), 384000u);
    ASSERT_EQ(hall.size(), 384000u);
    EXPECT_EQ(Rms(reel, 0, 100800), 0.0);
    EXPECT_GT(Rms(reel, 100800, 384000), 0.02);
    EXPECT_EQ(Rms(hall, 0, 100800), 0.0);
    EXPECT_GT(Rms(hall, 120000, 384000), 0.01);
}

TEST_F(Demo, TheWrittenPatchRunsAgainToTheSameSamples) {
    const std::string again = Folder("demo-again");
    std::filesystem::copy_file(Path("demo-patch.json"), again + "/patch.json");
    const Outcome o = Qvhost({"run", "patch.json", "--quiet"}, again);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    for (const char* file : {"hall-output.wav", "reel-right.wav", "steps-output.wav", "clock-gate.wav"}) {
        EXPECT_EQ(ReadAudio(again + "/" + file).samples, ReadAudio(Path(file)).samples) << file;
    }
}

}  // namespace
}  // namespace qvhosttest
