// SoundReel playing a page-cached 16-bit stereo file at speed 1.0 (5 V) and
// between table points (5.3 V), beside ReadFile and a 16-bit-to-float
// conversion of the same file in 1023-frame chunks, and beside the plain
// player: the same refill reads, the window's conversion and the output
// loops, without the module's transport.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "references.h"
#include "rows_support.h"
#include "soundreel_file.h"

namespace qvmbench {

namespace {

constexpr int32_t kChunkFrames = 1023;
constexpr uint32_t kFileFrames = 480000;  // ten seconds
constexpr uint32_t kDataBytes = kFileFrames * 4;
// End Adj at its default, 10 V: play wraps at the last frame.
constexpr float kLastFrame = static_cast<float>(kFileFrames - 1);

using namespace soundreelfile;

// The file both readers play: named for the process so runs side by side
// keep apart, read back whole so both find it in the page cache, removed
// with the row.
class BenchFile {
public:
    BenchFile()
        : path_(ScratchFolder() + "qvmbench-reel-" + std::to_string(GetCurrentProcessId()) +
                ".wav") {
        soundreelfile::Write(path_, kFileFrames, static_cast<uint32_t>(kSampleRate));
    }
    ~BenchFile() { DeleteFileA(path_.c_str()); }
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class ReelFixture : public Fixture {
public:
    explicit ReelFixture(float pitch)
        : reader_(file_.path(), kDataOffset, kDataBytes, kChunkFrames, Kernels()),
          frames_(file_.path(), kDataOffset),
          kernels_(Kernels()),
          blocks_(kBlockCount, kBlock),
          raw_(refkernels::kPlayerRefillFrames * 2),
          player_{FrameReader::Read, &frames_, raw_.data(), blocks_[0], blocks_[1],
                  SpeedAt(pitch), kLastFrame, 1.0f / kLastFrame},
          left_(blocks_[2]),
          right_(blocks_[3]),
          position_(blocks_[4]),
          pitch_(pitch) {}

    // Plays the file; false and *error when it cannot be set up.
    bool Start(std::string* error) {
        if (!reader_.ok() || !frames_.ok()) {
            *error = "cannot open " + file_.path();
            return false;
        }
        using qvhost::PinValue;
        using qvhost::Source;
        qvhost::InstanceOptions options;
        options.initial[kGate] = PinValue::Samples(Source::Constant(0.5f, PS_STREAMING));
        options.initial[kPitch] = PinValue::Samples(Source::Constant(pitch_, PS_STREAMING));
        options.initial[kRepeat] = PinValue::Choice(1);  // plays the file again and again
        options.initial[kFile] = PinValue::Text(file_.path());
        instance_ = StartInstance("soundreel", options, error);  // loads the file too
        return instance_ != nullptr && PlaysAsModule(error);
    }

    Subject Module() override { return ProcessSubject(*instance_); }
    std::vector<Subject> References() override {
        return {{Read, this, kChunkFrames}, {Play, this, kBlock}};
    }
    void Prepare(int32_t) override { instance_->ClearLog(); }

private:
    static ReelFixture& Self(void* self) { return *static_cast<ReelFixture*>(self); }
    static void Read(void* self) { Self(self).reader_.ReadChunk(); }
    static void Play(void* self) {
        ReelFixture& f = Self(self);
        f.kernels_.plain_player(f.player_, f.left_, f.right_, f.position_, kBlock);
    }

    // Whether the plain player plays the module's samples, bit for bit, from
    // the file's first frame through the first wrap back to it; false and
    // *error where it does not.
    bool PlaysAsModule(std::string* error) {
        const int32_t blocks = static_cast<int32_t>(kFileFrames) / kBlock + 2;
        instance_->RunFor(static_cast<uint32_t>((blocks - 1) * kBlock));
        for (int32_t b = 0; b < blocks; ++b) {
            Play(this);
            for (const auto& [pin, played] :
                 {std::pair{kLeftOut, left_}, {kRightOut, right_}, {kFilePosOut, position_}}) {
                const float* expected = instance_->Output(pin).data() + b * kBlock;
                if (std::memcmp(played, expected, kBlock * sizeof(float)) != 0) {
                    *error = "the plain player differs from the module in block " +
                             std::to_string(b) + " of output pin " + std::to_string(pin);
                    return false;
                }
            }
        }
        return true;
    }

    BenchFile file_;  // first in, last out: the readers close before it goes
    RawReader reader_;
    FrameReader frames_;
    const refkernels::Kernels& kernels_;
    // The player's window, left and right, and its three outputs.
    static constexpr int32_t kBlockCount = 5;
    refkernels::Blocks blocks_;
    std::vector<int16_t> raw_;
    refkernels::Player player_;
    float* const left_;
    float* const right_;
    float* const position_;
    float pitch_;
    std::unique_ptr<qvhost::Instance> instance_;
};

std::unique_ptr<Fixture> MakeFixture(float pitch, std::string* error) {
    auto fixture = std::make_unique<ReelFixture>(pitch);
    if (!fixture->Start(error)) return nullptr;
    return fixture;
}

}  // namespace

void AddSoundreelRows(std::vector<Row>& rows) {
    rows.push_back({"soundreel Pitch 5 V",
                    {{"raw read + convert", {0}, 1.0}, {"plain player (floor)", {1}, 0.0}},
                    [](std::string* error) { return MakeFixture(0.5f, error); }});
    rows.push_back({"soundreel Pitch 5.3 V",
                    {{"raw read + convert", {0}, 1.5}, {"plain player (floor)", {1}, 0.0}},
                    [](std::string* error) { return MakeFixture(0.53f, error); }});
}

}  // namespace qvmbench
