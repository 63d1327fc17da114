// SoundReel playing a page-cached 16-bit stereo file at speed 1.0 (5 V) and
// between table points (5.3 V), beside ReadFile and a 16-bit-to-float
// conversion of the same file in 1023-frame chunks.
#include <windows.h>

#include <cstdint>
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
    ReelFixture() : reader_(file_.path(), kDataOffset, kDataBytes, kChunkFrames, Kernels()) {}

    // Plays the file; false and *error when it cannot be set up.
    bool Start(float pitch, std::string* error) {
        if (!reader_.ok()) {
            *error = "cannot open " + file_.path();
            return false;
        }
        using qvhost::PinValue;
        using qvhost::Source;
        qvhost::InstanceOptions options;
        options.initial[kGate] = PinValue::Samples(Source::Constant(0.5f, PS_STREAMING));
        options.initial[kPitch] = PinValue::Samples(Source::Constant(pitch, PS_STREAMING));
        options.initial[kRepeat] = PinValue::Choice(1);  // plays the file again and again
        options.initial[kFile] = PinValue::Text(file_.path());
        instance_ = StartInstance("soundreel", options, error);  // loads the file too
        return instance_ != nullptr;
    }

    Subject Module() override { return ProcessSubject(*instance_); }
    std::vector<Subject> References() override { return {{Read, this, kChunkFrames}}; }
    void Prepare(int32_t) override { instance_->ClearLog(); }

private:
    static void Read(void* self) { static_cast<ReelFixture*>(self)->reader_.ReadChunk(); }

    BenchFile file_;  // first in, last out: the readers close before it goes
    RawReader reader_;
    std::unique_ptr<qvhost::Instance> instance_;
};

std::unique_ptr<Fixture> MakeFixture(float pitch, std::string* error) {
    auto fixture = std::make_unique<ReelFixture>();
    if (!fixture->Start(pitch, error)) return nullptr;
    return fixture;
}

}  // namespace

void AddSoundreelRows(std::vector<Row>& rows) {
    rows.push_back({"soundreel Pitch 5 V", {{"raw read + convert", {0}, 1.0}},
                    [](std::string* error) { return MakeFixture(0.5f, error); }});
    rows.push_back({"soundreel Pitch 5.3 V", {{"raw read + convert", {0}, 1.5}},
                    [](std::string* error) { return MakeFixture(0.53f, error); }});
}

}  // namespace qvmbench
