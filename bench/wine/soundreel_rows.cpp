// SoundReel playing a page-cached 16-bit stereo file at speed 1.0 (5 V) and
// between table points (5.3 V), beside ReadFile and a 16-bit-to-float
// conversion of the same file in 1023-frame chunks.
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "references.h"
#include "rows_support.h"

namespace qvmbench {

namespace {

constexpr int32_t kChunkFrames = 1023;
constexpr uint32_t kFileFrames = 480000;  // ten seconds
constexpr uint32_t kDataOffset = 44;
constexpr uint32_t kDataBytes = kFileFrames * 4;

enum { kGate = 0, kFile = 2, kPitch = 6, kRepeat = 8 };

void Put(std::vector<char>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}

// The file both readers play: named for the process so runs side by side
// keep apart, read back whole so both find it in the page cache, removed
// with the row.
class BenchFile {
public:
    BenchFile()
        : path_(ScratchFolder() + "qvmbench-reel-" + std::to_string(GetCurrentProcessId()) +
                ".wav") {
        std::vector<char> b;
        b.insert(b.end(), {'R', 'I', 'F', 'F'});
        Put(b, 36 + kDataBytes, 4);
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        Put(b, 16, 4);
        Put(b, 1, 2);
        Put(b, 2, 2);
        Put(b, 48000, 4);
        Put(b, 48000 * 4, 4);
        Put(b, 4, 2);
        Put(b, 16, 2);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        Put(b, kDataBytes, 4);
        for (uint32_t k = 0; k < kFileFrames; ++k) {
            Put(b, (k * 7919u) & 0xFFFF, 2);
            Put(b, (k * 104729u) & 0xFFFF, 2);
        }
        std::ofstream(path_, std::ios::binary)
            .write(b.data(), static_cast<std::streamsize>(b.size()));
        std::ifstream in(path_, std::ios::binary);
        std::vector<char> back(b.size());
        in.read(back.data(), static_cast<std::streamsize>(back.size()));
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
    ReelFixture() : reader_(file_.path(), kDataOffset, kDataBytes, kChunkFrames) {}

    // Plays the file; false and *error when it cannot be set up.
    bool Start(float pitch, std::string* error) {
        if (!reader_.ok()) {
            *error = "cannot open " + file_.path();
            return false;
        }
        auto plugin = LoadPlugin("soundreel", error);
        if (plugin == nullptr) return false;
        using qvhost::PinValue;
        using qvhost::Source;
        qvhost::InstanceOptions options;
        options.sample_rate = kSampleRate;
        options.block_size = kBlock;
        options.initial[kGate] = PinValue::Samples(Source::Constant(0.5f, PS_STREAMING));
        options.initial[kPitch] = PinValue::Samples(Source::Constant(pitch, PS_STREAMING));
        options.initial[kRepeat] = PinValue::Choice(1);  // plays the file again and again
        options.initial[kFile] = PinValue::Text(file_.path());
        instance_ = qvhost::Instance::Create(plugin, options, error);
        if (instance_ == nullptr) return false;
        instance_->RunBlock(kBlock);  // status events delivered, file loaded, inputs filled
        return true;
    }

    Subject Module() override { return ProcessSubject(*instance_); }
    Subject Reference() override { return {Read, this, kChunkFrames}; }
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
    rows.push_back({"soundreel Pitch 5 V", "raw read + convert", 1.0,
                    [](std::string* error) { return MakeFixture(0.5f, error); }});
    rows.push_back({"soundreel Pitch 5.3 V", "raw read + convert", 1.5,
                    [](std::string* error) { return MakeFixture(0.53f, error); }});
}

}  // namespace qvmbench
