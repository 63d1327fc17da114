// TapeDeck recording a gated stereo take in 16-bit and 24-bit PCM, beside
// WriteFile of the same packed bytes in 1024-frame chunks. Both start their
// file again every 256 blocks (outside the timing) so files stay small.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "references.h"
#include "rows_support.h"

namespace qvmbench {

namespace {

constexpr int32_t kBlocksPerTake = 256;

enum { kGate, kInputL, kInputR, kRecordStop, kWaveFile, kFileFormat };

struct Format {
    const char* name;
    int32_t choice;  // "File Format"
    int32_t bytes;   // per sample
    double goal;
};

const Format kFormats[] = {{"16-bit", 0, 2, 1.2}, {"24-bit", 2, 3, 1.5}};

float Signal(uint32_t clock) { return std::sin(clock * 0.01f) * 0.7f; }

// One block of stereo frames packed as the file holds them.
std::vector<uint8_t> PackedBlock(int32_t bytes) {
    std::vector<uint8_t> packed;
    const double full = bytes == 2 ? 32767.0 : 8388607.0;
    for (int32_t frame = 0; frame < kBlock; ++frame) {
        const int32_t value = static_cast<int32_t>(std::lround(Signal(frame) * full));
        for (int channel = 0; channel < 2; ++channel) {
            for (int32_t b = 0; b < bytes; ++b)
                packed.push_back(static_cast<uint8_t>(value >> (8 * b)));
        }
    }
    return packed;
}

// Named for the process, so runs side by side keep apart.
std::string TakePath(const char* who, const Format& format, const char* extension) {
    return ScratchFolder() + "qvmbench-" + who + "-" + format.name + "-" +
           std::to_string(GetCurrentProcessId()) + extension;
}

class DeckFixture : public Fixture {
public:
    explicit DeckFixture(const Format& format)
        : format_(format),
          path_(TakePath("deck", format, ".wav")),
          writer_(TakePath("raw", format, ".raw"), PackedBlock(format.bytes)) {}

    ~DeckFixture() override {
        instance_.reset();  // closes the take
        DeleteFileA(path_.c_str());
    }

    // A new take; false and *error when it cannot be started.
    bool Restart(std::string* error) {
        instance_.reset();  // the old take closes before its file is made anew
        using qvhost::PinValue;
        using qvhost::Source;
        qvhost::InstanceOptions options;
        options.initial[kGate] = PinValue::Samples(Source::Constant(1.0f));
        options.initial[kInputL] = PinValue::Samples(Source::Generator(Signal));
        options.initial[kInputR] = PinValue::Samples(Source::Generator(Signal));
        options.initial[kRecordStop] = PinValue::Choice(1);
        options.initial[kWaveFile] = PinValue::Text(path_);
        options.initial[kFileFormat] = PinValue::Choice(format_.choice);
        instance_ = StartInstance("tapedeck", options, error);  // opens the file too
        if (instance_ == nullptr) return false;
        if (!writer_.Restart()) {
            *error = "cannot write beside " + path_;
            return false;
        }
        blocks_ = 0;
        return true;
    }

    Subject Module() override { return ProcessSubject(*instance_); }
    std::vector<Subject> References() override { return {{Write, this, kBlock}}; }

    void Prepare(int32_t calls) override {
        std::string error;
        if (blocks_ + calls > std::max(kBlocksPerTake, calls)) Restart(&error);
        blocks_ += calls;
        instance_->ClearLog();
    }

private:
    static void Write(void* self) { static_cast<DeckFixture*>(self)->writer_.WriteChunk(); }

    Format format_;
    std::string path_;
    RawWriter writer_;
    std::unique_ptr<qvhost::Instance> instance_;
    int32_t blocks_ = 0;
};

std::unique_ptr<Fixture> MakeFixture(const Format& format, std::string* error) {
    auto fixture = std::make_unique<DeckFixture>(format);
    if (!fixture->Restart(error)) return nullptr;
    return fixture;
}

}  // namespace

void AddTapedeckRows(std::vector<Row>& rows) {
    for (const Format& f : kFormats) {
        rows.push_back({std::string("tapedeck ") + f.name + " stereo, gate on",
                        {{"raw write", {0}, f.goal}},
                        [f](std::string* error) { return MakeFixture(f, error); }});
    }
}

}  // namespace qvmbench
