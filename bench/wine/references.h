// The file-reading and file-writing references, around the path's kernels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reference_kernels.h"

namespace qvmbench {

// A 16-bit stereo WAV file read in chunks with ReadFile, every sample
// converted to float; back to the first frame at the end of the data.
class RawReader {
public:
    // `data_offset`/`data_bytes`: the data chunk. Check ok() after.
    RawReader(const std::string& path, uint32_t data_offset, uint32_t data_bytes,
              int32_t chunk_frames, const refkernels::Kernels& kernels);
    ~RawReader();
    RawReader(const RawReader&) = delete;
    RawReader& operator=(const RawReader&) = delete;
    bool ok() const;
    void ReadChunk();  // real-time path of the reference

private:
    void* file_;
    uint32_t data_offset_, data_bytes_, position_;
    int32_t chunk_frames_;
    const refkernels::Kernels& kernels_;
    std::vector<int16_t> raw_;
    std::vector<float> converted_;
};

// The frames of a 16-bit stereo WAV file's data chunk as a player's window
// asks for them: ReadFile from the frame asked for, after a seek only where
// the file does not stand there already.
class FrameReader {
public:
    // `data_offset`: the data chunk. Check ok() after.
    FrameReader(const std::string& path, uint32_t data_offset);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;
    bool ok() const;
    // refkernels::Player's read, `self` the reader.
    static int32_t Read(void* self, int32_t at, int16_t* to, int32_t frames);

private:
    void* file_;
    uint32_t data_offset_;
    int64_t stands_;  // where the file's position is, -1 before the first read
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
