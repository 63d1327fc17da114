/*
 * Moves 16-bit stereo frames and prepared chunks between memory and files with plain Win32 calls.
 * RawReader loops over a data section and converts each chunk to float, FrameReader reads frames
 * from a requested position, and RawWriter appends the same chunk again and again. Each object
 * owns its file handle and closes it on destruction. The readers open theirs when constructed, so
 * ok() comes before the first read; the writer has none until Restart succeeds.
 */
#include "references.h"

#include <windows.h>

#include <utility>

namespace qvmbench {

RawReader::RawReader(const std::string& path, uint32_t data_offset, uint32_t data_bytes,
                     int32_t chunk_frames, const refkernels::Kernels& kernels)
    : file_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)),
      data_offset_(data_offset),
      data_bytes_(data_bytes),
      position_(data_bytes),  // the first chunk seeks to the data
      chunk_frames_(chunk_frames),
      kernels_(kernels),
      raw_(static_cast<size_t>(chunk_frames) * 2),
      converted_(static_cast<size_t>(chunk_frames) * 2) {}

RawReader::~RawReader() {
    if (ok()) CloseHandle(file_);
}

bool RawReader::ok() const { return file_ != INVALID_HANDLE_VALUE; }

__attribute__((noinline)) void RawReader::ReadChunk() {
    // A frame is two 16-bit samples, so 4 bytes.
    const uint32_t chunk_bytes = static_cast<uint32_t>(chunk_frames_) * 4;
    // Starts over when less than a full chunk is left, so a short tail is skipped: 10000 bytes in
    // chunks of 4096 are read at 0 and 4096, then from 0 again. At the first call nothing is left,
    // which causes the first seek.
    if (data_bytes_ - position_ < chunk_bytes) {
        SetFilePointer(file_, static_cast<LONG>(data_offset_), nullptr, FILE_BEGIN);
        position_ = 0;
    }
    DWORD got = 0;
    ReadFile(file_, raw_.data(), chunk_bytes, &got, nullptr);
    position_ += got;
    // Converts what was really read, at 2 bytes per sample.
    kernels_.pcm16_to_float(raw_.data(), converted_.data(), static_cast<int32_t>(got / 2));
}

FrameReader::FrameReader(const std::string& path, uint32_t data_offset)
    : file_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)),
      data_offset_(data_offset),
      stands_(-1) {}

FrameReader::~FrameReader() {
    if (ok()) CloseHandle(file_);
}

bool FrameReader::ok() const { return file_ != INVALID_HANDLE_VALUE; }

__attribute__((noinline)) int32_t FrameReader::Read(void* self, int32_t at, int16_t* to,
                                                    int32_t frames) {
    FrameReader& r = *static_cast<FrameReader*>(self);
    // Worked out in 64 bits, since a large frame number times 4 does not fit in 32. Frame 100
    // behind a 44-byte header is at 444.
    const int64_t offset = r.data_offset_ + int64_t{at} * 4;
    // Reads that follow on from each other skip the seek. The initial -1 matches no real offset,
    // so the first read seeks.
    if (offset != r.stands_) {
        LARGE_INTEGER distance;
        distance.QuadPart = offset;
        SetFilePointerEx(r.file_, distance, nullptr, FILE_BEGIN);
    }
    DWORD got = 0;
    ReadFile(r.file_, to, static_cast<DWORD>(frames) * 4, &got, nullptr);
    r.stands_ = offset + got;
    // Whole frames read, fewer than asked for at the end of the file and 0 when the read fails.
    return static_cast<int32_t>(got / 4);
}

RawWriter::RawWriter(std::string path, std::vector<uint8_t> chunk)
    : path_(std::move(path)), chunk_(std::move(chunk)), file_(INVALID_HANDLE_VALUE) {}

RawWriter::~RawWriter() {
    // The handle is opened without delete sharing, so it has to be closed before the file can be
    // deleted.
    Close();
    DeleteFileA(path_.c_str());
}

void RawWriter::Close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

bool RawWriter::Restart() {
    Close();
    // CREATE_ALWAYS empties an existing file, so it holds only what was written since the last
    // restart.
    file_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    return file_ != INVALID_HANDLE_VALUE;
}

__attribute__((noinline)) void RawWriter::WriteChunk() {
    DWORD written = 0;
    WriteFile(file_, chunk_.data(), static_cast<DWORD>(chunk_.size()), &written, nullptr);
}

}  // namespace qvmbench
