#include "references.h"

#include <windows.h>

#include <utility>

namespace qvmbench {

namespace {

inline double Guarded(float stored, float y, double gain) {
    const double guard = static_cast<double>(1.0e-18f);
    return ((static_cast<double>(y) * gain - guard) + guard) + stored;
}

inline float Interpolated(const float* ring, int32_t mask, int32_t w, float delay) {
    const int32_t whole = static_cast<int32_t>(delay);
    const float fraction = delay - static_cast<float>(whole);
    const double a = ring[(w + whole) & mask];
    const double b = ring[(w + whole + 1) & mask];
    return static_cast<float>(a + static_cast<double>(fraction) * (b - a));
}

}  // namespace

__attribute__((noinline)) void CopyBlock(float* __restrict out, const float* __restrict in,
                                         int32_t frames) {
    for (int32_t n = 0; n < frames; ++n) out[n] = in[n];
}

__attribute__((noinline)) void StaticDelay(Ring& ring, const float* in, float* out, int32_t frames,
                                           int32_t delay) {
    float* const r = ring.samples.data();
    const int32_t mask = ring.mask;
    int32_t write = ring.write;
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t w = write & mask;
        r[w] = in[n];
        out[n] = r[(w + delay) & mask];
        write = w - 1;
    }
    ring.write = write;
}

__attribute__((noinline)) void StaticDelayFeedback(Ring& ring, const float* in, float* out,
                                                   int32_t frames, int32_t delay, double gain) {
    float* const r = ring.samples.data();
    const int32_t mask = ring.mask;
    int32_t write = ring.write;
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t w = write & mask;
        r[w] = in[n];
        const float y = r[(w + delay) & mask];
        out[n] = y;
        r[w] = static_cast<float>(Guarded(r[w], y, gain));
        write = w - 1;
    }
    ring.write = write;
}

__attribute__((noinline)) void InterpolatedDelay(Ring& ring, const float* in, float* out,
                                                 int32_t frames, const float* time, float scale) {
    float* const r = ring.samples.data();
    const int32_t mask = ring.mask;
    int32_t write = ring.write;
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t w = write & mask;
        r[w] = in[n];
        out[n] = Interpolated(r, mask, w, time[n] * scale);
        write = w - 1;
    }
    ring.write = write;
}

__attribute__((noinline)) void InterpolatedDelayFeedback(Ring& ring, const float* in, float* out,
                                                         int32_t frames, const float* time,
                                                         float scale, double gain) {
    float* const r = ring.samples.data();
    const int32_t mask = ring.mask;
    int32_t write = ring.write;
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t w = write & mask;
        r[w] = in[n];
        const float y = Interpolated(r, mask, w, time[n] * scale);
        out[n] = y;
        r[w] = static_cast<float>(Guarded(r[w], y, gain));
        write = w - 1;
    }
    ring.write = write;
}

__attribute__((noinline)) void InterpolatedDelayStreamedFeedback(Ring& ring, const float* in,
                                                                 float* out, int32_t frames,
                                                                 const float* time, float scale,
                                                                 const float* gain) {
    float* const r = ring.samples.data();
    const int32_t mask = ring.mask;
    int32_t write = ring.write;
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t w = write & mask;
        r[w] = in[n];
        const float y = Interpolated(r, mask, w, time[n] * scale);
        out[n] = y;
        r[w] = static_cast<float>(Guarded(r[w], y, gain[n]));
        write = w - 1;
    }
    ring.write = write;
}

RawReader::RawReader(const std::string& path, uint32_t data_offset, uint32_t data_bytes,
                     int32_t chunk_frames)
    : file_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)),
      data_offset_(data_offset),
      data_bytes_(data_bytes),
      position_(data_bytes),  // the first chunk seeks to the data
      chunk_frames_(chunk_frames),
      raw_(static_cast<size_t>(chunk_frames) * 2),
      converted_(static_cast<size_t>(chunk_frames) * 2) {}

RawReader::~RawReader() {
    if (ok()) CloseHandle(file_);
}

bool RawReader::ok() const { return file_ != INVALID_HANDLE_VALUE; }

__attribute__((noinline)) void RawReader::ReadChunk() {
    const uint32_t chunk_bytes = static_cast<uint32_t>(chunk_frames_) * 4;
    if (data_bytes_ - position_ < chunk_bytes) {
        SetFilePointer(file_, static_cast<LONG>(data_offset_), nullptr, FILE_BEGIN);
        position_ = 0;
    }
    DWORD got = 0;
    ReadFile(file_, raw_.data(), chunk_bytes, &got, nullptr);
    position_ += got;
    const int32_t samples = static_cast<int32_t>(got / 2);
    const int16_t* __restrict from = raw_.data();
    float* __restrict to = converted_.data();
    for (int32_t i = 0; i < samples; ++i) to[i] = static_cast<float>(from[i]) * (1.0f / 32768.0f);
}

RawWriter::RawWriter(std::string path, std::vector<uint8_t> chunk)
    : path_(std::move(path)), chunk_(std::move(chunk)), file_(INVALID_HANDLE_VALUE) {}

RawWriter::~RawWriter() {
    Close();
    DeleteFileA(path_.c_str());
}

void RawWriter::Close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

bool RawWriter::Restart() {
    Close();
    file_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    return file_ != INVALID_HANDLE_VALUE;
}

__attribute__((noinline)) void RawWriter::WriteChunk() {
    DWORD written = 0;
    WriteFile(file_, chunk_.data(), static_cast<DWORD>(chunk_.size()), &written, nullptr);
}

}  // namespace qvmbench
