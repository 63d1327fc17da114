// A WAV file on disk, in one of two roles.
//
// Reading (the player): Open() a 16-bit PCM mono or stereo file, then SeekFrame() and
// ReadFrames() runs of frames converted to float. Nothing is cached beyond the raw bytes
// of the last read.
//
// Writing (the recorder): construct with the format and a path, hand blocks of float
// frames to WriteFrames() (the first call creates the file and writes the fixed
// 140-byte header), then Finalize() to patch the two size fields and close.
#pragma once
#include <cstdint>
#include <memory>

#include "file_io.h"

class WaveFile {
public:
    // Longest path accepted, terminator included; longer names are refused, not cut.
    static constexpr int kMaxPathBytes = 300;
    static constexpr int kHeaderBytes = 140;

    // Open() results.
    static constexpr int kOpenOk = 0;
    static constexpr int kOpenNoFile = 1;
    static constexpr int kOpenNotWave = 2;
    static constexpr int kOpenUnsupportedFormat = 3;
    static constexpr int kOpenBadStructure = 4;
    static constexpr int kOpenReadFailed = 5;

    // m_state values.
    static constexpr int kStateReading = 0;
    static constexpr int kStateWriting = 1;
    static constexpr int kStateClosed = 2;

    // Reading role.
    WaveFile();
    // Writing role. bitsPerSample 16 or 24 (anything else means 16), channels 1 or 2
    // (anything else means 2). path is not copied: the text it points at is read again
    // at every attempt to create the file, so it must outlive the writer.
    WaveFile(std::int32_t sampleRate, int bitsPerSample, int channels, const char* path);
    virtual ~WaveFile();

    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    // --- reading role ---
    // Called once per object; answers one of the kOpen* codes.
    int Open(const char* name);
    // Frames the data chunk declares, which may be more than the file holds.
    std::int32_t FrameCount() const;
    void SeekFrame(std::int32_t frame);
    // Converts up to n frames from the current position; never more than n.
    // Returns the frames delivered: 0 after a failed read or at the end of the data.
    int ReadFrames(float* left, float* right, int n);

    // The format chunk as read by Open().
    std::uint32_t SampleRate() const;
    int FormatTag() const;
    int Channels() const;
    int BlockAlign() const;
    int BitsPerSample() const;
    // True once Open() met a "smpl" chunk; SamplerValue(i) is the i-th of the first
    // sixteen 32-bit values of its body (7: loop count, 8: sampler data size).
    bool HasSamplerChunk() const;
    std::uint32_t SamplerValue(int index) const;

    // --- writing role ---
    // Returns the whole frames written by this call.
    int WriteFrames(const float* left, const float* right, int frameCount);
    void Finalize();

    // Test seam: lowers the largest RIFF size the writer lets the file reach
    // (normally 4 GiB - 1), so the limit can be shown without writing gigabytes.
    void SetRiffSizeLimitForTesting(std::uint32_t limit);

    int State() const { return m_state; }

private:
    struct FormatChunk {
        std::uint8_t id[4];
        std::int32_t size;
        std::uint8_t body[16];  // tag, channels, rate, byte rate, block align, bits
    };
    struct SamplerChunk {
        std::uint8_t id[4];
        std::int32_t size;
        std::uint8_t body[64];
    };
    struct DataChunk {
        std::uint8_t id[4];
        std::int32_t size;
    };

    int WalkChunks();
    bool FormatSupported() const;
    bool CreateOutputFile();
    int FramesWithinLimit(int frameCount) const;
    bool PreparePackBuffer(std::int32_t bytes);
    void Pack16(const float* left, const float* right, int frames);
    void Pack24(const float* left, const float* right, int frames);

    fileio::Handle m_handle = fileio::kNoFile;
    fileio::Handle m_writeHandle = fileio::kNoFile;

    std::uint8_t m_riffHeader[12] = {};
    FormatChunk m_formatChunk = {};
    SamplerChunk m_samplerChunk = {};
    DataChunk m_dataChunk = {};

    std::unique_ptr<std::int16_t[]> m_convBuffer;
    std::uint32_t m_convSize = 0;  // bytes
    std::int64_t m_dataStart = 0;
    std::int64_t m_dataEnd = 0;
    // Where the next frame read starts: reads are positioned, so the reading role
    // keeps its own position and never asks the file for it.
    std::int64_t m_readPos = 0;
    // Where the file's own position stands for fileio::ReadAt, -1 when unknown.
    std::int64_t m_fileStands = -1;

    std::uint8_t m_headerImage[kHeaderBytes] = {};
    int m_bitsPerSample = 16;
    int m_channels = 2;
    int m_blockAlign = 4;
    std::unique_ptr<std::int16_t[]> m_packBuffer16;
    std::unique_ptr<std::uint8_t[]> m_packBuffer24;
    std::int32_t m_packSize = 0;
    std::uint32_t m_dataBytes = 0;
    std::uint32_t m_headerBytes = 0;
    std::uint32_t m_riffSizeLimit = 0xFFFFFFFFu;
    bool m_finalized = false;
    const char* m_path = nullptr;

    int m_state = kStateClosed;
};
