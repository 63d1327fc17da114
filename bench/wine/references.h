// Reference kernels, built by the same compiler with the same flags as the
// plug-ins: what each module's work costs when written as a plain loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvmbench {

// The block copy at its best: distinct arrays, so it vectorises.
void CopyBlock(float* __restrict out, const float* __restrict in, int32_t frames);

// A ring buffer written at a descending position, as the delay writes it.
struct Ring {
    std::vector<float> samples;
    int32_t mask;
    int32_t write = 0;
    explicit Ring(int32_t size) : samples(static_cast<size_t>(size), 0.0f), mask(size - 1) {}
};

// Plain per-sample delays: store the input, read `delay` samples behind it,
// with feedback add the guarded product of the output and the gain to the
// stored sample.
void StaticDelay(Ring& ring, const float* in, float* out, int32_t frames, int32_t delay);
void StaticDelayFeedback(Ring& ring, const float* in, float* out, int32_t frames, int32_t delay,
                         double gain);
// Linear interpolation between the two samples around a delay given per
// sample, in samples once multiplied by `scale`.
void InterpolatedDelay(Ring& ring, const float* in, float* out, int32_t frames, const float* time,
                       float scale);
void InterpolatedDelayFeedback(Ring& ring, const float* in, float* out, int32_t frames,
                               const float* time, float scale, double gain);
void InterpolatedDelayStreamedFeedback(Ring& ring, const float* in, float* out, int32_t frames,
                                       const float* time, float scale, const float* gain);

// A 16-bit stereo WAV file read in chunks with ReadFile, every sample
// converted to float; back to the first frame at the end of the data.
class RawReader {
public:
    // `data_offset`/`data_bytes`: the data chunk. Check ok() after.
    RawReader(const std::string& path, uint32_t data_offset, uint32_t data_bytes,
              int32_t chunk_frames);
    ~RawReader();
    RawReader(const RawReader&) = delete;
    RawReader& operator=(const RawReader&) = delete;
    bool ok() const;
    void ReadChunk();  // real-time path of the reference

private:
    void* file_;
    uint32_t data_offset_, data_bytes_, position_;
    int32_t chunk_frames_;
    std::vector<int16_t> raw_;
    std::vector<float> converted_;
};

// Packed sample bytes written in chunks with WriteFile.
class RawWriter {
public:
    RawWriter(std::string path, std::vector<uint8_t> chunk);
    ~RawWriter();
    RawWriter(const RawWriter&) = delete;
    RawWriter& operator=(const RawWriter&) = delete;
    bool Restart();  // an empty file again
    void WriteChunk();

private:
    void Close();
    std::string path_;
    std::vector<uint8_t> chunk_;
    void* file_;
};

}  // namespace qvmbench
