// The file name as a careless host may hand it over: a raw host whose
// HC_FILE_PATH answer fills all 300 bytes without a terminator, or writes
// nothing at all.
#include <cstring>

#include "qvtest.h"
#include "soundreel_fixture.h"

namespace srtest {
namespace {

constexpr int kFrames = 64;

// The smallest host that can play a file: pin buffers, the pin count and a
// scripted HC_FILE_PATH answer.
class RawHost {
public:
    // The order matters: current_ is set before the module is created, so that a callback made
    // during creation already finds this host, and the sample pins get their buffers before
    // OP_OPEN.
    explicit RawHost(std::shared_ptr<qvhost::Plugin> plugin) : plugin_(std::move(plugin)) {
        current_ = this;
        record_ = static_cast<QVModuleRecord2*>(plugin_->make_module_entry()(0, QV_KIND_PROCESSING, &Callback, nullptr));
        for (std::int32_t i = 0; i < 14; ++i) {
            QVPinProperties p{};
            Dispatch(OP_GET_PIN_PROPERTIES, i, &p);
            if (p.datatype == DT_FSAMPLE) {
                float* buffer = buffers_[i];
                // variable_address points at the plug-in's own pointer variable, so the buffer's
                // address is copied there, not its samples.
                std::memcpy(p.variable_address, &buffer, sizeof buffer);
            }
        }
        Dispatch(OP_OPEN, 0, nullptr);
        std::fill(std::begin(buffers_[kGate]), std::end(buffers_[kGate]), 0.5f);
        std::fill(std::begin(buffers_[kEndAdj]), std::end(buffers_[kEndAdj]), 1.0f);
        std::fill(std::begin(buffers_[kPitch]), std::end(buffers_[kPitch]), 0.5f);
        Status(kGate, PS_STREAMING);
    }
    ~RawHost() {
        Dispatch(OP_CLOSE, 0, nullptr);
        current_ = nullptr;
    }

    // The next file-name answer: exactly these bytes, no terminator added.
    void AnswerFileName(std::vector<char> bytes) { answer_ = std::move(bytes); }
    // The pin index travels in the event's pointer field, hence the widening to intptr_t before
    // the cast.
    void Status(std::int32_t pin, std::int32_t status) {
        QvEvent e{0, EV_PIN_STATUS, status, 0, reinterpret_cast<void*>(static_cast<std::intptr_t>(pin)), nullptr};
        record_->event_function(record_->object, &e);
    }
    // The result points into this host's own buffer: it lasts as long as the host, and a later
    // call may overwrite it.
    const float* Process() {
        record_->process_function(record_->object, 0, kFrames);
        return buffers_[kOutL];
    }

private:
    void Dispatch(std::int32_t opcode, std::int32_t index, void* ptr) {
        record_->dispatcher(record_, opcode, index, 0, ptr, 0.0f);
    }
    // The context argument is ignored and the host is found through current_, so only one RawHost
    // may exist at a time.
    static intptr_t QV_CDECL Callback(void*, std::int32_t opcode, std::int32_t, std::int32_t value, void* ptr, float) {
        RawHost* host = current_;
        if (opcode == HC_PIN_COUNT) return 14;
        if (opcode == HC_FILE_PATH && ptr && host && !host->answer_.empty()) {
            // Copies no more than the size the caller passed in value. With a size of 300, a
            // 300-byte answer fills the buffer to its last byte and leaves no terminator.
            std::memcpy(ptr, host->answer_.data(), std::min<std::size_t>(host->answer_.size(), value));
        }
        // A file-name request returns 0 whether or not bytes were written, so the return value
        // does not tell the two apart.
        return 0;
    }

    // Cleared only after OP_CLOSE, so callbacks made while closing still reach the host.
    static inline RawHost* current_ = nullptr;
    std::shared_ptr<qvhost::Plugin> plugin_;
    QVModuleRecord2* record_ = nullptr;
    float buffers_[14][kFrames] = {};
    std::vector<char> answer_;
};

TEST_F(SoundReelTest, UnterminatedNameIsCutAtItsLastByte) {
    // A path of exactly 299 bytes, padded with separators, then a stray byte.
    const std::string file = Wav("f.wav", {2, 44100, 1000});
    const std::string tail = "/f.wav";
    std::string path = dir();
    if (path.size() + tail.size() > 299) GTEST_SKIP() << "temporary directory path too long";
    // Repeated separators count as one, so the padded path still names the same file. A directory
    // of 20 characters gets 273 separators, and the 6 of the tail bring it to 299.
    path += std::string(299 - path.size() - tail.size(), qvtest::IsWin32Build() ? '\\' : '/') + tail;
    ASSERT_EQ(path.size(), 299u);
    if (qvtest::IsWin32Build()) GTEST_SKIP() << "paths past MAX_PATH do not open on Windows";

    RawHost host(SoundReel());
    std::vector<char> bytes(path.begin(), path.end());
    // The stray byte takes the 300th place, where a terminator belongs. If it were kept, the name
    // would end in .wavX, which names no file, and the samples checked below would not appear.
    bytes.push_back('X');
    host.AnswerFileName(bytes);
    host.Status(kFile, PS_STATIC);
    const float* out = host.Process();
    // Output runs one frame behind the file: out[1] holds file frame 0 and out[63] holds frame 62.
    EXPECT_EQ(out[1], Level(PatternLeft(0)));
    EXPECT_EQ(out[63], Level(PatternLeft(62)));
}

TEST_F(SoundReelTest, HostThatWritesNoNameLeavesTheOldFileClosed) {
    const std::string file = Wav("f.wav", {2, 44100, 1000});
    RawHost host(SoundReel());
    host.AnswerFileName(std::vector<char>(file.begin(), file.end() + 1));
    host.Status(kFile, PS_STATIC);
    // Hearing the file first shows that it was open, so the silence below comes from the second,
    // unanswered request.
    EXPECT_EQ(host.Process()[1], Level(PatternLeft(0)));

    host.AnswerFileName({});
    host.Status(kFile, PS_STATIC);
    const float* out = host.Process();
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

}  // namespace
}  // namespace srtest
