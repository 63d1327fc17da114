#include "WaveFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include <immintrin.h>

#include "isa.h"

// 16-bit PCM goes to and comes from the file as it lies in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PCM is kept in host byte order");

namespace {

constexpr std::uint32_t FourCC(const char (&id)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(id[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(id[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(id[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(id[3])) << 24;
}

constexpr std::uint32_t kRiffId = FourCC("RIFF");
constexpr std::uint32_t kWaveId = FourCC("WAVE");
constexpr std::uint32_t kFmtId = FourCC("fmt ");
constexpr std::uint32_t kDataId = FourCC("data");
constexpr std::uint32_t kSmplId = FourCC("smpl");

constexpr int kSearching = 6;  // walk status while no verdict is reached

// KSDATAFORMAT_SUBTYPE_PCM in its file byte order.
constexpr std::uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

void PutId(std::uint8_t* p, const char (&id)[5]) { std::memcpy(p, id, 4); }

// Copies a caller's path, reading no further than kMaxPathBytes. A name that is empty
// or has no terminator within that many bytes is refused rather than cut short,
// which could name some other file.
bool CopyPath(const char* src, char (&dst)[WaveFile::kMaxPathBytes]) {
    if (src == nullptr) return false;
    for (int i = 0; i < WaveFile::kMaxPathBytes; ++i) {
        dst[i] = src[i];
        if (src[i] == '\0') return i > 0;
    }
    return false;
}

// Nearest integer with halves to even, saturated to the sample width; NaN records
// as silence. Adding and removing 1.5 × 2^52 in double precision rounds to an
// integer in the default rounding mode without a library call, so the packing
// loops stay plain arithmetic.
std::int32_t ToPcm(float sample, float scale, float lowest, float highest) {
    const float scaled = sample * scale;
    const float clamped = scaled > lowest ? (scaled < highest ? scaled : highest)
                                          : (scaled <= lowest ? lowest : 0.0f);
    constexpr double kRoundingShift = 6755399441055744.0;
    return static_cast<std::int32_t>((static_cast<double>(clamped) + kRoundingShift) - kRoundingShift);
}

std::int16_t ToPcm16(float sample) {
    return static_cast<std::int16_t>(ToPcm(sample, 32766.0f, -32768.0f, 32767.0f));
}

void StorePcm24(std::uint8_t* out, float sample) {
    const auto v = static_cast<std::uint32_t>(ToPcm(sample, 8388606.0f, -8388608.0f, 8388607.0f));
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v >> 16);
}

constexpr float kPcm16Scale = 1.0f / 32768.0f;  // 2^-15: exact for every 16-bit value

// real-time: deinterleaves and scales four frames per step; the 16-bit
// values widen to 32 bits by shifts, so every float is the same as the
// scalar tail's.
void ConvertStereo(const std::int16_t* __restrict pcm, float* __restrict left,
                   float* __restrict right, int frames) {
    const __m128 scale = _mm_set1_ps(kPcm16Scale);
    int k = 0;
    for (; k + 4 <= frames; k += 4) {
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + 2 * k));
        const __m128i lefts = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
        const __m128i rights = _mm_srai_epi32(pairs, 16);
        _mm_storeu_ps(left + k, _mm_mul_ps(_mm_cvtepi32_ps(lefts), scale));
        _mm_storeu_ps(right + k, _mm_mul_ps(_mm_cvtepi32_ps(rights), scale));
    }
    for (; k < frames; ++k) {
        left[k] = static_cast<float>(pcm[2 * k]) * kPcm16Scale;
        right[k] = static_cast<float>(pcm[2 * k + 1]) * kPcm16Scale;
    }
}

// real-time: one value to both outputs, eight frames per step.
void ConvertMono(const std::int16_t* __restrict pcm, float* __restrict left,
                 float* __restrict right, int frames) {
    const __m128 scale = _mm_set1_ps(kPcm16Scale);
    int k = 0;
    for (; k + 8 <= frames; k += 8) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + k));
        const __m128 first = _mm_mul_ps(
            _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(values, values), 16)), scale);
        const __m128 second = _mm_mul_ps(
            _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(values, values), 16)), scale);
        _mm_storeu_ps(left + k, first);
        _mm_storeu_ps(left + k + 4, second);
        _mm_storeu_ps(right + k, first);
        _mm_storeu_ps(right + k + 4, second);
    }
    for (; k < frames; ++k) {
        const float v = static_cast<float>(pcm[k]) * kPcm16Scale;
        left[k] = v;
        right[k] = v;
    }
}

// The wide conversion and packing loops are built for AVX2 and taken where
// the processor has it; decided once, for every read and write.
const bool kHasAvx2 = qv::UseAvx2();

// ConvertStereo() eight frames per step where the processor has AVX2.
__attribute__((target("avx2"))) void ConvertStereoAvx2(const std::int16_t* __restrict pcm,
                                                      float* __restrict left,
                                                      float* __restrict right, int frames) {
    const __m256 scale = _mm256_set1_ps(kPcm16Scale);
    int k = 0;
    for (; k + 8 <= frames; k += 8) {
        const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pcm + 2 * k));
        const __m256i lefts = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
        const __m256i rights = _mm256_srai_epi32(pairs, 16);
        _mm256_storeu_ps(left + k, _mm256_mul_ps(_mm256_cvtepi32_ps(lefts), scale));
        _mm256_storeu_ps(right + k, _mm256_mul_ps(_mm256_cvtepi32_ps(rights), scale));
    }
    ConvertStereo(pcm + 2 * k, left + k, right + k, frames - k);
}

// ConvertMono() eight frames per step where the processor has AVX2.
__attribute__((target("avx2"))) void ConvertMonoAvx2(const std::int16_t* __restrict pcm,
                                                    float* __restrict left,
                                                    float* __restrict right, int frames) {
    const __m256 scale = _mm256_set1_ps(kPcm16Scale);
    int k = 0;
    for (; k + 8 <= frames; k += 8) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + k));
        const __m256 v = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(values)), scale);
        _mm256_storeu_ps(left + k, v);
        _mm256_storeu_ps(right + k, v);
    }
    ConvertMono(pcm + k, left + k, right + k, frames - k);
}

}  // namespace

WaveFile::WaveFile() {
    PutId(m_riffHeader, "RIFF");
    Put32(m_samplerChunk.body + 28, 1);  // loop count
    Put32(m_samplerChunk.body + 32, 4);  // sampler data size
}

WaveFile::WaveFile(std::int32_t sampleRate, int bitsPerSample, int channels, const char* path)
    : WaveFile() {
    m_bitsPerSample = bitsPerSample == 24 ? 24 : 16;
    m_channels = channels == 1 ? 1 : 2;
    m_blockAlign = m_channels * m_bitsPerSample / 8;
    m_path = path;

    // A rate below 1 Hz has no sample period; such a header says 0 Hz.
    const std::uint32_t rate = sampleRate > 0 ? static_cast<std::uint32_t>(sampleRate) : 0;
    const bool extensible = m_bitsPerSample == 24;
    std::uint8_t* h = m_headerImage;
    PutId(h + 0, "RIFF");
    PutId(h + 8, "WAVE");
    PutId(h + 12, "fmt ");
    Put32(h + 16, 40);
    Put16(h + 20, extensible ? 0xFFFE : 1);
    Put16(h + 22, static_cast<std::uint32_t>(m_channels));
    Put32(h + 24, rate);
    Put32(h + 28, rate * static_cast<std::uint32_t>(m_blockAlign));
    Put16(h + 32, static_cast<std::uint32_t>(m_blockAlign));
    Put16(h + 34, static_cast<std::uint32_t>(m_bitsPerSample));
    if (extensible) {
        Put16(h + 36, 22);
        Put16(h + 38, 24);
        std::memcpy(h + 44, kPcmSubFormat, sizeof kPcmSubFormat);
    }
    PutId(h + 60, "smpl");
    Put32(h + 64, 64);
    Put32(h + 68, 0x20B9506E);
    Put32(h + 72, 0x2C197664);
    Put32(h + 76, rate > 0 ? 1000000000u / rate : 0);
    Put32(h + 96, 1);
    Put32(h + 100, 4);
    PutId(h + 132, "data");
}

WaveFile::~WaveFile() {
    if (m_state == kStateReading) fileio::Close(m_handle);
    if (m_state == kStateWriting) fileio::Close(m_writeHandle);
}

// ---------------------------------------------------------------- reading role

int WaveFile::Open(const char* name) {
    char path[kMaxPathBytes];
    // One file per object: a second Open would orphan the handle already held.
    if (m_state != kStateClosed || !CopyPath(name, path)) return kOpenNoFile;
    m_handle = fileio::OpenSharedRead(path);
    if (m_handle == fileio::kNoFile) return kOpenNoFile;
    m_state = kStateReading;

    // A short file leaves the preset record in place, which fails the test below.
    std::uint32_t got = 0;
    fileio::Read(m_handle, m_riffHeader, sizeof m_riffHeader, got);
    if (Get32(m_riffHeader) != kRiffId || Get32(m_riffHeader + 8) != kWaveId) return kOpenNotWave;

    const int status = WalkChunks();
    m_readPos = m_dataStart;
    return status;
}

int WaveFile::WalkChunks() {
    int status = kSearching;
    std::uint8_t header[8] = {};
    for (;;) {
        const bool haveFormat = Get32(m_formatChunk.id) == kFmtId;
        const bool haveData = Get32(m_dataChunk.id) == kDataId;
        if (haveFormat && haveData && HasSamplerChunk()) {
            if (status == kSearching) status = kOpenOk;
            break;
        }
        if (status != kSearching) break;

        std::uint32_t got = 0;
        if (!fileio::Read(m_handle, header, sizeof header, got)) {
            status = kOpenReadFailed;
            continue;
        }
        const std::uint32_t id = Get32(header);
        const auto size = static_cast<std::int32_t>(Get32(header + 4));
        // No bytes, a partial header or zero fill: nothing more can follow.
        if (got < sizeof header || static_cast<std::int32_t>(id) <= 0 || size <= 0) {
            status = haveFormat && haveData ? kOpenOk : kOpenBadStructure;
            continue;
        }
        const std::int64_t padded = static_cast<std::int64_t>(size) + (size & 1);

        if (id == kFmtId) {
            std::memcpy(m_formatChunk.id, header, 4);
            m_formatChunk.size = size;
            // A chunk declared shorter than the 16 bytes read moves the position back.
            if (!fileio::Read(m_handle, m_formatChunk.body, sizeof m_formatChunk.body, got) ||
                !fileio::SeekBy(m_handle, padded - got)) {
                status = kOpenReadFailed;
            } else if (!FormatSupported()) {
                status = kOpenUnsupportedFormat;
            }
        } else if (id == kDataId) {
            if (!haveFormat) {
                status = kOpenBadStructure;
                continue;
            }
            const std::int64_t start = fileio::Tell(m_handle);
            if (start < 0 || !fileio::SeekBy(m_handle, padded)) {
                status = kOpenReadFailed;
                continue;
            }
            std::memcpy(m_dataChunk.id, header, 4);
            m_dataChunk.size = size;
            m_dataStart = start;
            m_dataEnd = start + size;
        } else if (id == kSmplId) {
            std::memcpy(m_samplerChunk.id, header, 4);
            m_samplerChunk.size = size;
            if (!fileio::Read(m_handle, m_samplerChunk.body, sizeof m_samplerChunk.body, got)) {
                status = kOpenReadFailed;
            } else if (haveFormat && haveData) {
                status = kOpenOk;
            } else if (!fileio::SeekBy(m_handle, padded - got)) {
                status = kOpenReadFailed;
            }
        } else if (!fileio::SeekBy(m_handle, padded)) {
            status = kOpenReadFailed;
        }
    }
    return status;
}

// Block align must match the channels: ReadFrames sizes its read by block align but
// converts by channels, so any other value would deliver more frames than asked.
bool WaveFile::FormatSupported() const {
    const int channels = Channels();
    return FormatTag() == 1 && (channels == 1 || channels == 2) && BitsPerSample() == 16 &&
           BlockAlign() == channels * 2;
}

std::int32_t WaveFile::FrameCount() const {
    const int align = BlockAlign();
    return align == 0 ? 0 : m_dataChunk.size / align;
}

void WaveFile::SeekFrame(std::int32_t frame) {
    if (m_state != kStateReading) return;
    const std::int64_t offset = m_dataStart + static_cast<std::int64_t>(frame) * BlockAlign();
    // A seek before the start of the file would fail and leave the position.
    if (offset >= 0) m_readPos = offset;
}

// real-time: one read call per request, and a seek only where the platform's
// positioned read needs one; the buffer is reallocated only when n changes.
int WaveFile::ReadFrames(float* left, float* right, int n) {
    if (m_state != kStateReading || !FormatSupported() || n <= 0 || left == nullptr ||
        right == nullptr) {
        return 0;
    }
    const std::int64_t wanted = static_cast<std::int64_t>(n) * BlockAlign();
    if (wanted > INT_MAX) return 0;
    const auto bytes = static_cast<std::uint32_t>(wanted);
    if (bytes != m_convSize) {
        m_convBuffer.reset(new (std::nothrow) std::int16_t[bytes / 2]);
        m_convSize = m_convBuffer ? bytes : 0;
        if (!m_convBuffer) return 0;
    }

    std::uint32_t got = 0;
    const bool read =
        fileio::ReadAt(m_handle, m_readPos, m_fileStands, m_convBuffer.get(), bytes, got);
    // Bytes that arrived before a failure count too, as with a plain read.
    m_readPos += got;
    if (!read) return 0;
    const std::int64_t pos = m_readPos;
    std::int64_t valid = got;
    if (pos >= m_dataEnd) valid = std::max<std::int64_t>(0, valid - (pos - m_dataEnd));

    if (Channels() == 2) {
        const int frames = static_cast<int>(valid / 4);
        (kHasAvx2 ? ConvertStereoAvx2 : ConvertStereo)(m_convBuffer.get(), left, right, frames);
        return frames;
    }
    const int frames = static_cast<int>(valid / 2);
    (kHasAvx2 ? ConvertMonoAvx2 : ConvertMono)(m_convBuffer.get(), left, right, frames);
    return frames;
}

std::uint32_t WaveFile::SampleRate() const { return Get32(m_formatChunk.body + 4); }
int WaveFile::FormatTag() const { return Get16(m_formatChunk.body + 0); }
int WaveFile::Channels() const { return Get16(m_formatChunk.body + 2); }
int WaveFile::BlockAlign() const { return Get16(m_formatChunk.body + 12); }
int WaveFile::BitsPerSample() const { return Get16(m_formatChunk.body + 14); }

bool WaveFile::HasSamplerChunk() const { return Get32(m_samplerChunk.id) == kSmplId; }

std::uint32_t WaveFile::SamplerValue(int index) const {
    if (index < 0 || index >= 16) return 0;
    return Get32(m_samplerChunk.body + 4 * index);
}

// ---------------------------------------------------------------- writing role

bool WaveFile::CreateOutputFile() {
    char path[kMaxPathBytes];
    if (!CopyPath(m_path, path)) return false;
    m_writeHandle = fileio::CreateSharedRead(path);
    if (m_writeHandle == fileio::kNoFile) return false;
    m_state = kStateWriting;

    struct Piece {
        int offset;
        std::uint32_t size;
    };
    static constexpr Piece kPieces[] = {{0, 12}, {12, 8}, {20, 40}, {60, 8}, {68, 64}, {132, 8}};
    for (const Piece& piece : kPieces) {
        const std::uint32_t written =
            fileio::Write(m_writeHandle, m_headerImage + piece.offset, piece.size);
        m_headerBytes += written;
        if (written != piece.size) break;  // later pieces would land at the wrong offsets
    }
    return true;
}

// Whole frames of the block that keep the RIFF size within its limit.
int WaveFile::FramesWithinLimit(int frameCount) const {
    if (frameCount <= 0) return 0;
    const std::uint64_t riffSize = static_cast<std::uint64_t>(m_headerBytes) + m_dataBytes - 8;
    const std::uint64_t room = m_riffSizeLimit > riffSize ? m_riffSizeLimit - riffSize : 0;
    const std::uint64_t frames = std::min<std::uint64_t>(
        {room / static_cast<std::uint64_t>(m_blockAlign), static_cast<std::uint64_t>(frameCount),
         static_cast<std::uint64_t>(INT_MAX / m_blockAlign)});
    return static_cast<int>(frames);
}

namespace {

// The packing loops below take eight or four samples at a time. ToPcm's
// product and saturation are done by the same operations; its rounding by
// steps that are exact or that round exactly where its double shift does. So
// in every rounding mode and denormal setting of the caller they give the
// bytes of the per-sample code, which takes the frames past the last group.
constexpr int kPackGroup = 4;
constexpr int kWidePackGroup = 8;

// The 24-bit group stores write up to this many bytes past a group's end.
constexpr int kPackSlackBytes = 4;

// ToPcm's product and saturation: min and max keep the comparisons' order
// (equal to lowest gives lowest), and the ordered mask turns NaN into +0.
inline __m128 Saturated(const float* samples, __m128 scale, __m128 lowest, __m128 highest) {
    const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(samples), scale);
    const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, lowest), highest);
    return _mm_and_ps(clamped, _mm_cmpord_ps(scaled, scaled));
}

// Halves to even within ±2^15: adding 1.5 × 2^23 rounds in single precision
// exactly where the double shift does, as every sum lies in [2^23, 2^24)
// where floats are spaced by 1. The sum's bits are the shift's plus the
// integer, whose low 16 bits are then the 16-bit sample.
constexpr float kRoundingShift16 = 12582912.0f;

inline __m128i Biased16(const float* samples) {
    const __m128 clamped = Saturated(samples, _mm_set1_ps(32766.0f), _mm_set1_ps(-32768.0f),
                                     _mm_set1_ps(32767.0f));
    return _mm_castps_si128(_mm_add_ps(clamped, _mm_set1_ps(kRoundingShift16)));
}

inline __m128i Pcm16(const float* samples) {
    return _mm_sub_epi32(Biased16(samples), _mm_castps_si128(_mm_set1_ps(kRoundingShift16)));
}

// Four stereo frames: the low halves of the left sums, the right ones above.
inline __m128i Frames16(const float* left, const float* right) {
    const __m128i low = _mm_and_si128(Biased16(left), _mm_set1_epi32(0xFFFF));
    return _mm_or_si128(low, _mm_slli_epi32(Biased16(right), 16));
}

// Halves to even within ±2^23: the shift is 2^23 for positive values and 2^24
// for negative ones, so every sum lies in [2^23, 2^24), where floats are
// spaced by 1, and is positive, like the double shift's sum: it rounds in
// every mode exactly where the double shift does.
constexpr float kRoundingShift24 = 8388608.0f;

inline __m128i Pcm24(const float* samples) {
    const __m128 clamped = Saturated(samples, _mm_set1_ps(8388606.0f), _mm_set1_ps(-8388608.0f),
                                     _mm_set1_ps(8388607.0f));
    const __m128 base = _mm_set1_ps(kRoundingShift24);
    const __m128 shift =
        _mm_add_ps(base, _mm_and_ps(_mm_cmplt_ps(clamped, _mm_setzero_ps()), base));
    return _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(clamped, shift), shift));
}

// Stores the low three bytes of each of four values as 12 bytes, with two
// 8-byte stores; the second writes 2 bytes past them.
inline void Store24(std::uint8_t* out, __m128i values) {
    // Each 64-bit lane: its first value's bytes 0-2, then its second's.
    const __m128i first = _mm_and_si128(values, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF));
    const int byte3 = static_cast<int>(0xFF000000u);
    const __m128i second =
        _mm_and_si128(_mm_srli_epi64(values, 8), _mm_set_epi32(0xFFFF, byte3, 0xFFFF, byte3));
    const __m128i lanes = _mm_or_si128(first, second);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lanes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(lanes, 8));
}

__attribute__((target("avx2"))) inline __m256 Saturated8(const float* samples, float scale,
                                                         float lowest, float highest) {
    const __m256 scaled = _mm256_mul_ps(_mm256_loadu_ps(samples), _mm256_set1_ps(scale));
    const __m256 clamped =
        _mm256_min_ps(_mm256_max_ps(scaled, _mm256_set1_ps(lowest)), _mm256_set1_ps(highest));
    return _mm256_and_ps(clamped, _mm256_cmp_ps(scaled, scaled, _CMP_ORD_Q));
}

__attribute__((target("avx2"))) inline __m256i Biased16x8(const float* samples) {
    const __m256 clamped = Saturated8(samples, 32766.0f, -32768.0f, 32767.0f);
    return _mm256_castps_si256(_mm256_add_ps(clamped, _mm256_set1_ps(kRoundingShift16)));
}

__attribute__((target("avx2"))) inline __m256i Pcm16x8(const float* samples) {
    const __m256i shift = _mm256_castps_si256(_mm256_set1_ps(kRoundingShift16));
    return _mm256_sub_epi32(Biased16x8(samples), shift);
}

__attribute__((target("avx2"))) inline __m256i Pcm24x8(const float* samples) {
    const __m256 clamped = Saturated8(samples, 8388606.0f, -8388608.0f, 8388607.0f);
    const __m256 base = _mm256_set1_ps(kRoundingShift24);
    const __m256 negative = _mm256_cmp_ps(clamped, _mm256_setzero_ps(), _CMP_LT_OQ);
    const __m256 shift = _mm256_add_ps(base, _mm256_and_ps(negative, base));
    return _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(clamped, shift), shift));
}

// In each 128-bit lane, the low three bytes of its four values as 12 bytes.
__attribute__((target("avx2"))) inline __m256i Narrow24(__m256i values) {
    const __m256i keep =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return _mm256_shuffle_epi8(values, keep);
}

// Stores the 12 bytes of a lane with a 16-byte store; the 4 bytes past them
// are rewritten by the next store, or fall in the slack. So the stores go in
// order of their addresses.
__attribute__((target("avx2"))) inline void Store24Lane(std::uint8_t* out, __m128i narrowed) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), narrowed);
}

// real-time: the wide loops each return the frames they packed.
__attribute__((target("avx2"))) int Stereo16Avx2(const float* left, const float* right,
                                                 std::int16_t* out, int frames) {
    int i = 0;
    for (; i + kWidePackGroup <= frames; i += kWidePackGroup) {
        // The low halves of the left sums, the right ones above.
        const __m256i right16 = _mm256_slli_epi32(Biased16x8(right + i), 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                            _mm256_blend_epi16(Biased16x8(left + i), right16, 0xAA));
    }
    return i;
}

__attribute__((target("avx2"))) int Mono16Avx2(const float* left, std::int16_t* out, int frames) {
    int i = 0;
    for (; i + kWidePackGroup <= frames; i += kWidePackGroup) {
        const __m256i values = Pcm16x8(left + i);
        // packs gives each lane's four values twice; the first of each lane is kept.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(values, values), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    }
    return i;
}

__attribute__((target("avx2"))) int Stereo24Avx2(const float* left, const float* right,
                                                 std::uint8_t* out, int frames) {
    int i = 0;
    for (; i + kWidePackGroup <= frames; i += kWidePackGroup) {
        const __m256i l = Pcm24x8(left + i);
        const __m256i r = Pcm24x8(right + i);
        // Frames 0-1 and 4-5, then frames 2-3 and 6-7.
        const __m256i low = Narrow24(_mm256_unpacklo_epi32(l, r));
        const __m256i high = Narrow24(_mm256_unpackhi_epi32(l, r));
        std::uint8_t* frame = out + 6 * i;
        Store24Lane(frame, _mm256_castsi256_si128(low));
        Store24Lane(frame + 12, _mm256_castsi256_si128(high));
        Store24Lane(frame + 24, _mm256_extracti128_si256(low, 1));
        Store24Lane(frame + 36, _mm256_extracti128_si256(high, 1));
    }
    return i;
}

__attribute__((target("avx2"))) int Mono24Avx2(const float* left, std::uint8_t* out, int frames) {
    int i = 0;
    for (; i + kWidePackGroup <= frames; i += kWidePackGroup) {
        const __m256i narrowed = Narrow24(Pcm24x8(left + i));
        Store24Lane(out + 3 * i, _mm256_castsi256_si128(narrowed));
        Store24Lane(out + 3 * i + 12, _mm256_extracti128_si256(narrowed, 1));
    }
    return i;
}

}  // namespace

bool WaveFile::PreparePackBuffer(std::int32_t bytes) {
    if (bytes == m_packSize) return true;
    m_packSize = 0;
    bool ready;
    if (m_bitsPerSample == 16) {
        m_packBuffer16.reset(new (std::nothrow) std::int16_t[bytes / 2]);
        ready = m_packBuffer16 != nullptr;
    } else {
        const std::size_t room = static_cast<std::size_t>(bytes) + kPackSlackBytes;
        m_packBuffer24.reset(new (std::nothrow) std::uint8_t[room]);
        ready = m_packBuffer24 != nullptr;
    }
    if (ready) m_packSize = bytes;
    return ready;
}

// real-time: plain loops; the channel layout is chosen once per block.
void WaveFile::Pack16(const float* left, const float* right, int frames) {
    std::int16_t* out = m_packBuffer16.get();
    if (m_channels == 2) {
        int i = kHasAvx2 ? Stereo16Avx2(left, right, out, frames) : 0;
        for (; i + kPackGroup <= frames; i += kPackGroup) {
            const __m128i frames16 = Frames16(left + i, right + i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), frames16);
        }
        for (; i < frames; ++i) {
            out[2 * i] = ToPcm16(left[i]);
            out[2 * i + 1] = ToPcm16(right[i]);
        }
    } else {
        int i = kHasAvx2 ? Mono16Avx2(left, out, frames) : 0;
        for (; i + kPackGroup <= frames; i += kPackGroup) {
            const __m128i l = Pcm16(left + i);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(l, l));
        }
        for (; i < frames; ++i) out[i] = ToPcm16(left[i]);
    }
}

// real-time: plain loops; the channel layout is chosen once per block.
void WaveFile::Pack24(const float* left, const float* right, int frames) {
    std::uint8_t* out = m_packBuffer24.get();
    if (m_channels == 2) {
        int i = kHasAvx2 ? Stereo24Avx2(left, right, out, frames) : 0;
        for (; i + kPackGroup <= frames; i += kPackGroup) {
            const __m128i l = Pcm24(left + i);
            const __m128i r = Pcm24(right + i);
            Store24(out + 6 * i, _mm_unpacklo_epi32(l, r));
            Store24(out + 6 * i + 12, _mm_unpackhi_epi32(l, r));
        }
        for (; i < frames; ++i) {
            StorePcm24(out + 6 * i, left[i]);
            StorePcm24(out + 6 * i + 3, right[i]);
        }
    } else {
        int i = kHasAvx2 ? Mono24Avx2(left, out, frames) : 0;
        for (; i + kPackGroup <= frames; i += kPackGroup) Store24(out + 3 * i, Pcm24(left + i));
        for (; i < frames; ++i) StorePcm24(out + 3 * i, left[i]);
    }
}

// real-time: called from the recorder's processing; one write per block.
int WaveFile::WriteFrames(const float* left, const float* right, int frameCount) {
    // A finished recording is never reopened: creating the file again would wipe it.
    if (m_state == kStateReading || m_finalized) return 0;
    if (m_state == kStateClosed && !CreateOutputFile()) return 0;
    // Samples after an incomplete header would sit where the header belongs.
    if (m_headerBytes != kHeaderBytes) return 0;
    if (left == nullptr || (m_channels == 2 && right == nullptr)) return 0;

    const int frames = FramesWithinLimit(frameCount);
    if (frames == 0) return 0;
    const std::int32_t bytes = frames * m_blockAlign;
    if (!PreparePackBuffer(bytes)) return 0;
    const void* pcm;
    if (m_bitsPerSample == 16) {
        Pack16(left, right, frames);
        pcm = m_packBuffer16.get();
    } else {
        Pack24(left, right, frames);
        pcm = m_packBuffer24.get();
    }

    const std::uint32_t written =
        fileio::Write(m_writeHandle, pcm, static_cast<std::uint32_t>(bytes));
    // A short write (disk full) may end inside a frame. Only whole frames are counted,
    // and the position goes back to the end of the counted data so that the next
    // block overwrites the partial frame instead of landing out of step.
    const std::uint32_t whole = written - written % static_cast<std::uint32_t>(m_blockAlign);
    m_dataBytes += whole;
    if (whole != written &&
        !fileio::SeekTo(m_writeHandle, static_cast<std::int64_t>(kHeaderBytes) + m_dataBytes)) {
        m_riffSizeLimit = m_headerBytes + m_dataBytes - 8;  // position unknown: append no more
    }
    return static_cast<int>(whole / static_cast<std::uint32_t>(m_blockAlign));
}

void WaveFile::Finalize() {
    if (m_state == kStateReading) return;  // the read handle is not this role's to close
    m_finalized = true;
    if (m_state != kStateWriting) return;
    // An incomplete header cannot be made valid; its size fields are left alone.
    if (m_headerBytes == kHeaderBytes) {
        std::uint8_t size[4];
        Put32(size, m_headerBytes + m_dataBytes - 8);
        if (fileio::SeekTo(m_writeHandle, 4)) fileio::Write(m_writeHandle, size, 4);
        Put32(size, m_dataBytes);
        if (fileio::SeekTo(m_writeHandle, 136)) fileio::Write(m_writeHandle, size, 4);
    }
    fileio::Close(m_writeHandle);
    m_writeHandle = fileio::kNoFile;
    m_state = kStateClosed;
}

void WaveFile::SetRiffSizeLimitForTesting(std::uint32_t limit) { m_riffSizeLimit = limit; }
