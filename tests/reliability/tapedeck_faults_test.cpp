// TapeDeck keeps what it recorded when the disk fills up, when writes fail,
// when the file is removed or made read-only between blocks, and when the
// module is closed in the middle of a take: the file left behind has a
// header that describes exactly the frames written, and those frames are the
// input's. The faults come from a test-only build of the module
// (tapedeck_faults) whose file layer a test can make fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "qvhost.h"
#include "qvtest.h"
#include "wav_check.h"

namespace {

using reliability::Recorded;

enum DiskMode : int32_t { kHealthy = 0, kFull = 1, kFailingBlocks = 2 };
using SetDiskFn = int32_t(QV_CDECL*)(int32_t, int64_t);

constexpr int32_t kBlockFrames = 1024;  // the recorder writes whole blocks of this many frames

// The test-only entry of the loaded variant.
class DiskControl {
public:
    explicit DiskControl(const std::string& path) {
#ifdef _WIN32
        handle_ = LoadLibraryA(path.c_str());
        if (handle_ != nullptr)
            set_ = reinterpret_cast<SetDiskFn>(reinterpret_cast<void (*)()>(GetProcAddress(handle_, "qvtestSetDisk")));
#else
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) set_ = reinterpret_cast<SetDiskFn>(dlsym(handle_, "qvtestSetDisk"));
#endif
    }
    ~DiskControl() {
        if (set_ != nullptr) set_(kHealthy, 0);
#ifdef _WIN32
        if (handle_ != nullptr) FreeLibrary(handle_);
#else
        if (handle_ != nullptr) dlclose(handle_);
#endif
    }
    bool ok() const { return set_ != nullptr; }
    void Set(DiskMode mode, int64_t value) { set_(mode, value); }

private:
#ifdef _WIN32
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
    SetDiskFn set_ = nullptr;
};

struct Format {
    int16_t choice;  // "File Format" index
    int channels;
    int bits;
};
constexpr Format kStereo16{0, 2, 16};
constexpr Format kMono16{1, 1, 16};
constexpr Format kStereo24{2, 2, 24};
constexpr Format kMono24{3, 1, 24};

// The integer PCM value frame `clock` must hold on `channel`: the input is
// made of exact multiples of one step, so the expected value needs no
// rounding model.
int32_t Expected(const Format& f, uint32_t clock, int channel) {
    const int32_t span = f.bits == 16 ? 2000 : 200000;
    const uint32_t c = channel == 0 ? clock : clock / static_cast<uint32_t>(span);
    return static_cast<int32_t>(c % static_cast<uint32_t>(span)) - span / 2;
}

float Input(const Format& f, uint32_t clock, int channel) {
    const double scale = f.bits == 16 ? 32766.0 : 8388606.0;
    return static_cast<float>(Expected(f, clock, channel) / scale);
}

// One recorder instance with the gate open, recording from clock 0.
class Recorder {
public:
    Recorder(std::shared_ptr<qvhost::Plugin> plugin, const Format& format, const std::string& file)
        : format_(format) {
        qvhost::InstanceOptions o;
        o.sample_rate = 48000.0f;
        o.block_size = 256;
        for (const qvhost::PinInfo& p : plugin->description().pins) pins_[p.name] = p.index;
        o.initial[pins_["Gate"]] = qvhost::PinValue::Samples(qvhost::Source::Constant(0.5f, PS_STATIC));
        for (int ch = 0; ch < 2; ++ch) {
            o.initial[pins_[ch == 0 ? "Input L (mono)" : "Input R"]] = qvhost::PinValue::Samples(
                qvhost::Source::Generator([f = format_, ch](uint32_t c) { return Input(f, c, ch); }));
        }
        o.initial[pins_["File Format"]] = qvhost::PinValue::Choice(format.choice);
        o.initial[pins_["Wave File in"]] = qvhost::PinValue::Text(file);
        o.initial[pins_["Record/Stop"]] = qvhost::PinValue::Choice(1);
        std::string error;
        instance_ = qvhost::Instance::Create(plugin, o, &error);
        EXPECT_TRUE(instance_) << error;
    }
    bool ok() const { return instance_ != nullptr; }
    void Run(uint32_t frames) { instance_->RunFor(frames); }
    void Stop() {
        instance_->Schedule(qvhost::PinChange::Value(instance_->clock(), pins_["Record/Stop"], qvhost::PinValue::Choice(0)));
        instance_->RunBlock(1);
    }
    void Rename(const std::string& file) {
        instance_->Schedule(qvhost::PinChange::Value(instance_->clock(), pins_["Wave File in"], qvhost::PinValue::Text(file)));
    }
    void Close() { instance_->Close(); }
    uint32_t clock() const { return instance_->clock(); }

private:
    Format format_;
    std::map<std::string, int32_t> pins_;
    std::unique_ptr<qvhost::Instance> instance_;
};

// The file's header is whole and describes its data: RIFF size, data size
// in whole frames, at most a partial frame after them, the format recorded.
void ExpectConsistent(const Recorded& r, const Format& f) {
    ASSERT_TRUE(r.exists);
    ASSERT_GE(r.bytes.size(), 140u);
    EXPECT_TRUE(r.header_ids);
    EXPECT_EQ(r.format_tag, f.bits == 16 ? 0x0001 : 0xFFFE);  // 24-bit goes in the extensible record
    EXPECT_EQ(r.channels, f.channels);
    EXPECT_EQ(r.bits, f.bits);
    EXPECT_EQ(r.rate, 48000u);
    ASSERT_EQ(r.block_align, f.channels * f.bits / 8);
    EXPECT_EQ(r.data_size % r.block_align, 0u);
    EXPECT_EQ(r.riff_size, 132 + r.data_size);
    EXPECT_GE(r.bytes.size(), 140 + static_cast<size_t>(r.data_size));
    EXPECT_LT(r.bytes.size(), 140 + static_cast<size_t>(r.data_size) + r.block_align);
}

// Data frame k holds the input of clock clocks[k].
void ExpectFrames(const Recorded& r, const Format& f, const std::vector<uint32_t>& clocks) {
    ASSERT_EQ(r.frames(), clocks.size());
    for (uint32_t k = 0; k < clocks.size(); ++k) {
        for (int ch = 0; ch < f.channels; ++ch) {
            ASSERT_EQ(r.Sample(k, ch), Expected(f, clocks[k], ch)) << "frame " << k << " channel " << ch;
        }
    }
}

std::vector<uint32_t> Clocks(uint32_t from, uint32_t to) {
    std::vector<uint32_t> c;
    for (uint32_t i = from; i < to; ++i) c.push_back(i);
    return c;
}

// sox and libsndfile read the file and find the same frames.
void ExpectToolsAgree(const std::string& path, const Recorded& r) {
    std::string out;
    ASSERT_TRUE(reliability::RunTool("sox --i -s '" + path + "'", &out)) << out;
    EXPECT_EQ(std::stoul(out), r.frames()) << out;
    ASSERT_TRUE(reliability::RunTool("sndfile-info '" + path + "'", &out));
    EXPECT_NE(out.find("Frames      : " + std::to_string(r.frames()) + "\n"), std::string::npos) << out;
    const std::string raw = path + ".raw";
    ASSERT_TRUE(reliability::RunTool("sox '" + path + "' -t raw '" + raw + "'", &out)) << out;
    const Recorded decoded = reliability::ReadRecording(raw);
    const std::vector<uint8_t> data(r.bytes.begin() + 140, r.bytes.begin() + 140 + r.data_size);
    EXPECT_TRUE(decoded.bytes == data) << "sox decodes other samples than the data chunk holds";
}

struct FaultCase {
    const char* name;
    Format format;
    uint32_t frames;                 // recorded before Stop (or Close)
    DiskMode mode;
    int64_t value;
    uint32_t fault_after;            // frames recorded before the fault sets in
    bool close_instead_of_stop;
    std::function<std::vector<uint32_t>()> expected;  // clocks of the frames the file keeps
};

// Clocks of the blocks that got through when the data writes in `failed` failed.
std::vector<uint32_t> Surviving(uint32_t frames, uint64_t failed) {
    std::vector<uint32_t> c;
    for (uint32_t block = 0; block * kBlockFrames < frames; ++block) {
        if ((failed >> block) & 1) continue;
        for (uint32_t i = block * kBlockFrames; i < std::min(frames, (block + 1) * kBlockFrames); ++i) c.push_back(i);
    }
    return c;
}

const FaultCase kCases[] = {
    {"healthy_stereo16", kStereo16, 5000, kHealthy, 0, 0, false, [] { return Clocks(0, 5000); }},
    {"healthy_mono24", kMono24, 3000, kHealthy, 0, 0, false, [] { return Clocks(0, 3000); }},
    // Full inside a frame: the frames that fit whole are kept.
    {"full_inside_a_frame", kStereo16, 8000, kFull, 140 + 3 * 4096 + 2, 0, false, [] { return Clocks(0, 3072); }},
    {"full_at_a_block_end", kStereo24, 6000, kFull, 140 + 2 * 6144, 0, false, [] { return Clocks(0, 2048); }},
    {"full_inside_the_first_block", kMono16, 4000, kFull, 140 + 1000, 0, false, [] { return Clocks(0, 500); }},
    {"full_after_the_header", kMono24, 4000, kFull, 140, 0, false, [] { return Clocks(0, 0); }},
    {"full_then_closed", kStereo16, 5000, kFull, 140 + 4096 + 6, 0, true, [] { return Clocks(0, 1025); }},
    {"blocks_lost", kStereo16, 5000, kFailingBlocks, 0b0101, 0, false, [] { return Surviving(5000, 0b0101); }},
    {"last_block_lost", kMono16, 4500, kFailingBlocks, 0b10000, 0, false, [] { return Surviving(4500, 0b10000); }},
    {"fails_after_two_blocks", kStereo24, 6000, kFailingBlocks, ~int64_t{0}, 2048, false,
     [] { return Clocks(0, 2048); }},
    {"closed_mid_take", kStereo16, 3500, kHealthy, 0, 0, true, [] { return Clocks(0, 3500); }},
};

class Faults : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        path_ = qvtest::TestPluginPath("tapedeck_faults");
        std::string error;
        plugin_ = qvhost::Plugin::Load(path_, &error);
        ASSERT_TRUE(plugin_) << error;
        disk_ = std::make_unique<DiskControl>(path_);
        ASSERT_TRUE(disk_->ok()) << "no qvtestSetDisk in " << path_;
        dir_ = qvtest::TempDir(std::string("tapedeck-faults-") + GetParam().name);
    }

    // Records the case and returns the file's name.
    std::string Record(const FaultCase& c) {
        const std::string file = (std::filesystem::path(dir_) / "take.wav").string();
        Recorder recorder(plugin_, c.format, file);
        if (!recorder.ok()) return file;
        if (c.fault_after == 0) disk_->Set(c.mode, c.value);
        recorder.Run(c.fault_after);
        if (c.fault_after != 0) disk_->Set(c.mode, c.value);
        recorder.Run(c.frames - c.fault_after);
        if (c.close_instead_of_stop) {
            recorder.Close();
        } else {
            recorder.Stop();
        }
        disk_->Set(kHealthy, 0);
        return file;
    }

    std::string path_;
    std::shared_ptr<qvhost::Plugin> plugin_;
    std::unique_ptr<DiskControl> disk_;
    std::string dir_;
};

TEST_P(Faults, HeaderDescribesExactlyTheFramesWritten) {
    const FaultCase& c = GetParam();
    const Recorded r = reliability::ReadRecording(Record(c));
    ExpectConsistent(r, c.format);
    ExpectFrames(r, c.format, c.expected());
}

TEST_P(Faults, SoxAndLibsndfileReadTheFile) {
    if (!reliability::RunTool("sox --version") || !reliability::RunTool("sndfile-info --help 2>/dev/null; true"))
        GTEST_SKIP() << "sox or sndfile-info not available in this build";
    const FaultCase& c = GetParam();
    const std::string file = Record(c);
    const Recorded r = reliability::ReadRecording(file);
    ASSERT_GE(r.bytes.size(), 140u);
    ExpectToolsAgree(file, r);
}

INSTANTIATE_TEST_SUITE_P(TapeDeck, Faults, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A disk too small for the header leaves no usable file, and the module
// carries on recording into nothing without harm.
TEST(TapeDeckFaults, DiskTooSmallForTheHeaderLeavesNoUsableFile) {
    const std::string path = qvtest::TestPluginPath("tapedeck_faults");
    std::string error;
    auto plugin = qvhost::Plugin::Load(path, &error);
    ASSERT_TRUE(plugin) << error;
    DiskControl disk(path);
    ASSERT_TRUE(disk.ok());
    const std::string file = qvtest::TempDir("tapedeck-faults-header") + "/take.wav";
    {
        Recorder recorder(plugin, kStereo16, file);
        disk.Set(kFull, 60);
        recorder.Run(5000);
        recorder.Stop();
        disk.Set(kHealthy, 0);
    }
    const Recorded r = reliability::ReadRecording(file);
    EXPECT_LE(r.bytes.size(), 60u);
}

// Between blocks another program removes the file or takes away its write
// permission. The open file keeps receiving frames; what is left on disk
// afterwards is either no file (removed) or a complete one.
class Interference : public testing::TestWithParam<const char*> {};

TEST_P(Interference, FileLeftBehindIsCompleteOrAbsent) {
    const std::string which = GetParam();
    const std::string path = qvtest::TestPluginPath("tapedeck_faults");
    std::string error;
    auto plugin = qvhost::Plugin::Load(path, &error);
    ASSERT_TRUE(plugin) << error;
    const std::string file = qvtest::TempDir("tapedeck-interference-" + which) + "/take.wav";
    bool interfered = false;
    {
        Recorder recorder(plugin, kStereo16, file);
        recorder.Run(2500);
        std::error_code ec;
        if (which == "removed") {
            interfered = std::filesystem::remove(file, ec);
        } else {
            std::filesystem::permissions(file, std::filesystem::perms::owner_read, ec);
            interfered = !ec;
        }
        recorder.Run(2500);
        recorder.Stop();
    }
    const Recorded r = reliability::ReadRecording(file);
    if (which == "removed" && interfered) {
        EXPECT_FALSE(r.exists);
    } else {
        ExpectConsistent(r, kStereo16);
        ExpectFrames(r, kStereo16, Clocks(0, 5000));
    }
    std::error_code ec;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, ec);
}

INSTANTIATE_TEST_SUITE_P(TapeDeck, Interference, testing::Values("removed", "read_only"));

// A new file name in the middle of a full-disk take: each file keeps the
// frames that fitted into it, the second from the change on.
TEST(TapeDeckFaults, RenameDuringFullDiskTakeCompletesBothFiles) {
    const std::string path = qvtest::TestPluginPath("tapedeck_faults");
    std::string error;
    auto plugin = qvhost::Plugin::Load(path, &error);
    ASSERT_TRUE(plugin) << error;
    DiskControl disk(path);
    ASSERT_TRUE(disk.ok());
    const std::string dir = qvtest::TempDir("tapedeck-faults-rename");
    const std::string first = dir + "/first.wav";
    const std::string second = dir + "/second.wav";
    {
        Recorder recorder(plugin, kMono16, first);
        disk.Set(kFull, 140 + 2 * 2048);  // room for 2048 mono frames in each file
        recorder.Run(3000);
        recorder.Rename(second);
        recorder.Run(3000);
        recorder.Stop();
        disk.Set(kHealthy, 0);
    }
    const Recorded a = reliability::ReadRecording(first);
    ExpectConsistent(a, kMono16);
    ExpectFrames(a, kMono16, Clocks(0, 2048));
    const Recorded b = reliability::ReadRecording(second);
    ExpectConsistent(b, kMono16);
    ExpectFrames(b, kMono16, Clocks(3000, 5048));
}

}  // namespace
