// Writing role: header image, sizes, sample conversion, lazy creation, the size limit
// and write faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <xmmintrin.h>

#include "WaveFile.h"
#include "file_io.h"
#include "qvtest.h"
#include "wav_test_support.h"

using namespace wavtest;

namespace {

// The tests drive a WaveFile as a recorder would, then read the finished file back as raw bytes
// and compare them with hand-computed offsets and with ReferencePcm, an arithmetic model that
// shares no code with the writer. Frames go in through WriteFrames, Finalize fills in the sizes,
// and only then are the size fields at offsets 4 and 136 meaningful. Sample data starts right
// after a 140-byte header, so SampleAt can find a sample from its index alone. The fault tests
// also install a process-wide hook that cuts or refuses writes, and it has to stay in place until
// the writer is gone.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Independent model of one sample: one single-precision product (exact in long double,
// then rounded once to float), saturation, then halves to even by hand.
long long ReferencePcm(float sample, int bits) {
    // The scale is one step below the positive limit, so 1.0 gives 32766 and not 32767. The limits
    // below are the full integer range, which only samples slightly beyond full scale can reach.
    const long double scale = bits == 16 ? 32766.0L : 8388606.0L;
    const long double lo = bits == 16 ? -32768.0L : -8388608.0L;
    const long double hi = bits == 16 ? 32767.0L : 8388607.0L;
    // NaN has to be handled first: it fails every comparison below and would end in a cast to
    // integer, which is undefined.
    if (std::isnan(sample)) return 0;
    // For 24 bits this rounding can itself produce a half, because floats above 4194304 are spaced
    // 0.5 apart.
    const long double p = static_cast<float>(static_cast<long double>(sample) * scale);
    // Saturating before any integer cast keeps infinities and values such as 1e30 out of the
    // conversion to long long.
    if (p >= hi) return static_cast<long long>(hi);
    if (p <= lo) return static_cast<long long>(lo);
    // floor goes towards minus infinity, so frac lies in [0, 1) for negative products too: -8191.5
    // splits into -8192 and 0.5.
    const long double down = std::floor(p);
    const long double frac = p - down;
    const auto base = static_cast<long long>(down);
    if (frac > 0.5L) return base + 1;
    if (frac < 0.5L) return base;
    // Comparing with 0 works for both signs, since an odd negative base leaves -1. For -24574.5
    // the base is -24575, which is odd, so the result is -24574.
    return base % 2 == 0 ? base : base + 1;
}

// Callers keep the returned string in a local that outlives the WaveFile, because they pass its
// c_str() and the name is still needed when the first frames arrive.
std::string NewPath(const std::string& test, const char* file = "take.wav") {
    return qvtest::TempDir(test) + "/" + file;
}

// Writes the frames in blocks of at most `block`, as the recorder does.
void WriteAll(WaveFile& w, const std::vector<float>& l, const std::vector<float>& r, int block) {
    for (std::size_t at = 0; at < l.size(); at += block) {
        // The last block is whatever remains: 300 frames in blocks of 128 go out as 128, 128 and
        // 44.
        const int n = static_cast<int>(std::min<std::size_t>(block, l.size() - at));
        // A failed ASSERT returns from this helper only, and the calling test carries on.
        ASSERT_EQ(w.WriteFrames(l.data() + at, r.data() + at, n), n);
    }
}

// The index counts single samples, not frames: in a stereo file frame i has its left sample at 2 *
// i and its right one at 2 * i + 1.
long long SampleAt(const Bytes& file, int bits, std::size_t index) {
    const std::size_t at = WaveFile::kHeaderBytes + index * (bits / 8);
    // Le16 returns an unsigned value, so the cast restores the sign: 0xFFFF becomes -1. The 24-bit
    // reader has already extended it.
    return bits == 16 ? static_cast<std::int16_t>(Le16(file, at)) : Le24Signed(file, at);
}

std::vector<float> Ramp(int frames, float from, float step) {
    std::vector<float> v(frames);
    // Each value is computed from its index and not from the previous one, so rounding errors do
    // not build up along the ramp.
    for (int i = 0; i < frames; ++i) v[i] = from + step * static_cast<float>(i);
    return v;
}

// --- header image

struct HeaderCase {
    // Bits, channels and rate are the inputs of a case; the remaining fields are what the header
    // must then contain.
    int bits, channels;
    std::int32_t rate;
    std::uint16_t tag, blockAlign;
    std::uint32_t byteRate;
    std::uint16_t extSize, validBits;
    bool pcmGuid;
    // Nanoseconds per sample, truncated: 1000000000 / 44100 is 22675.7 and is stored as 22675.
    std::uint32_t samplePeriod;
};

class HeaderImage : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderImage, FieldByField) {
    const HeaderCase& c = GetParam();
    const std::string path = NewPath("wavefile-header");
    {
        WaveFile w(c.rate, c.bits, c.channels, path.c_str());
        // A write of zero frames is enough to create the file with its header, whereas Finalize
        // alone would create nothing. The null pointers require that no sample is touched when the
        // count is 0.
        EXPECT_EQ(w.WriteFrames(nullptr, nullptr, 0), 0);
        w.Finalize();
    }
    const Bytes f = ReadFileBytes(path);
    // This must be an ASSERT, because the checks below read fixed offsets up to byte 139.
    ASSERT_EQ(f.size(), 140u);
    auto id = [&](std::size_t at) { return std::string(f.begin() + at, f.begin() + at + 4); };
    EXPECT_EQ(id(0), "RIFF");
    // The RIFF size leaves out its own id and size field: 140 - 8 = 132.
    EXPECT_EQ(Le32(f, 4), 132u);
    EXPECT_EQ(id(8), "WAVE");
    EXPECT_EQ(id(12), "fmt ");
    // The format body is 40 bytes even for plain 16-bit files, so the chunks after it sit at the
    // same offsets in every format: 12 + 8 + 40 = 60 is where "smpl" begins.
    EXPECT_EQ(Le32(f, 16), 40u);
    EXPECT_EQ(Le16(f, 20), c.tag);
    EXPECT_EQ(Le16(f, 22), c.channels);
    EXPECT_EQ(Le32(f, 24), static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(Le32(f, 28), c.byteRate);
    EXPECT_EQ(Le16(f, 32), c.blockAlign);
    EXPECT_EQ(Le16(f, 34), c.bits);
    EXPECT_EQ(Le16(f, 36), c.extSize);
    EXPECT_EQ(Le16(f, 38), c.validBits);
    EXPECT_EQ(Le32(f, 40), 0u);
    // Formats without an extension keep these 16 bytes as zeros instead of leaving them out.
    const Bytes guid = c.pcmGuid ? Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}
                                 : Bytes(16, 0);
    EXPECT_EQ(Bytes(f.begin() + 44, f.begin() + 60), guid);
    EXPECT_EQ(id(60), "smpl");
    EXPECT_EQ(Le32(f, 64), 64u);
    EXPECT_EQ(Le32(f, 68), 0x20B9506Eu);
    EXPECT_EQ(Le32(f, 72), 0x2C197664u);
    EXPECT_EQ(Le32(f, 76), c.samplePeriod);
    for (std::size_t at = 80; at < 96; at += 4) EXPECT_EQ(Le32(f, at), 0u) << at;
    // One loop record of 24 bytes is declared here and 4 bytes of sampler data in the next field.
    // Together they fill offsets 104 to 131, all zero, up to the data chunk.
    EXPECT_EQ(Le32(f, 96), 1u);
    EXPECT_EQ(Le32(f, 100), 4u);
    for (std::size_t at = 104; at < 132; at += 4) EXPECT_EQ(Le32(f, at), 0u) << at;
    EXPECT_EQ(id(132), "data");
    EXPECT_EQ(Le32(f, 136), 0u);
}

// In each row the byte rate is the sample rate times blockAlign, for example 44100 * 6 = 264600
// for 24-bit stereo.
INSTANTIATE_TEST_SUITE_P(
    Formats, HeaderImage,
    ::testing::Values(HeaderCase{16, 2, 44100, 1, 4, 176400, 0, 0, false, 22675},
                      HeaderCase{16, 1, 44100, 1, 2, 88200, 0, 0, false, 22675},
                      HeaderCase{24, 2, 44100, 0xFFFE, 6, 264600, 22, 24, true, 22675},
                      HeaderCase{24, 1, 44100, 0xFFFE, 3, 132300, 22, 24, true, 22675},
                      HeaderCase{16, 2, 48000, 1, 4, 192000, 0, 0, false, 20833},
                      HeaderCase{24, 1, 48000, 0xFFFE, 3, 144000, 22, 24, true, 20833}));

// --- sizes

struct SizeCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    int bits, channels;
    // Frame counts of the successive WriteFrames calls; a zero in the list must change nothing.
    std::vector<int> blocks;
    std::size_t fileLength;
    // riffSize is fileLength - 8, and dataSize is the total number of frames times the bytes per
    // frame.
    std::uint32_t riffSize, dataSize;
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, FinalizeDescribesTheFile) {
    const SizeCase& c = GetParam();
    const std::string path = NewPath("wavefile-sizes");
    // The buffer must be at least as long as the largest block in the table, which is 1024.
    const std::vector<float> samples(1024, 0.25f);
    {
        WaveFile w(44100, c.bits, c.channels, path.c_str());
        for (int n : c.blocks) EXPECT_EQ(w.WriteFrames(samples.data(), samples.data(), n), n);
        w.Finalize();
        EXPECT_EQ(w.State(), WaveFile::kStateClosed);
    }
    const Bytes f = ReadFileBytes(path);
    EXPECT_EQ(f.size(), c.fileLength);
    EXPECT_EQ(Le32(f, 4), c.riffSize);
    EXPECT_EQ(Le32(f, 136), c.dataSize);
}

// The nine data bytes of Mono24_3NoPad are an odd count, yet the file ends at 140 + 9 = 149: no
// pad byte is written. Stereo24_Mixed adds up 5 + 0 + 1 frames of 6 bytes, giving 36.
INSTANTIATE_TEST_SUITE_P(
    Recordings, Sizes,
    ::testing::Values(SizeCase{"Stereo16_1000", 16, 2, {1000}, 4140, 4132, 4000},
                      SizeCase{"Mono24_3NoPad", 24, 1, {3}, 149, 141, 9},
                      SizeCase{"NoFrames", 16, 2, {0}, 140, 132, 0},
                      SizeCase{"Stereo16_3000InBlocks", 16, 2, {1024, 1024, 952}, 12140, 12132, 12000},
                      SizeCase{"Stereo24_Mixed", 24, 2, {5, 0, 1}, 176, 168, 36},
                      SizeCase{"Mono16_Mixed", 16, 1, {3, 7, 3}, 166, 158, 26}),
    [](const auto& info) { return std::string(info.param.name); });

// --- sample values

struct ValueCase {
    float sample;
    long long pcm16, pcm24;
};

TEST(WaveFileValues, TableOfConversions) {
    const ValueCase cases[] = {
        {1.0f, 32766, 8388606},     {-1.0f, -32766, -8388606},   {0.5f, 16383, 4194303},
        {0.0f, 0, 0},               {-0.0f, 0, 0},
        // Exact halves: 8191.5, 24574.5, 2097151.5, 6291454.5 go to the even neighbour.
        {0.25f, 8192, 2097152},     {0.75f, 24574, 6291454},     {-0.25f, -8192, -2097152},
        {-0.75f, -24574, -6291454},
        // Beyond full scale: saturated.
        {1.0001f, 32767, 8388607},  {2.0f, 32767, 8388607},      {-2.0f, -32768, -8388608},
        {1e30f, 32767, 8388607},    {-1e30f, -32768, -8388608},  {kInf, 32767, 8388607},
        {-kInf, -32768, -8388608},  {kNaN, 0, 0},
    };
    for (int bits : {16, 24}) {
        const std::string path = NewPath("wavefile-values");
        std::vector<float> samples;
        for (const ValueCase& c : cases) samples.push_back(c.sample);
        {
            WaveFile w(44100, bits, 1, path.c_str());
            // A mono writer is given no right channel at all, so it must not read through that
            // pointer.
            ASSERT_EQ(w.WriteFrames(samples.data(), nullptr, static_cast<int>(samples.size())),
                      static_cast<int>(samples.size()));
            w.Finalize();
        }
        const Bytes f = ReadFileBytes(path);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(SampleAt(f, bits, i), bits == 16 ? cases[i].pcm16 : cases[i].pcm24)
                << bits << "-bit, sample " << samples[i];
        }
    }
}

std::vector<float> SweepSamples() {
    std::vector<float> v;
    // Steps of 1/65536 are exact in float and move the 16-bit result by about half a step. The
    // range runs to about 1.099 on both sides, so it crosses both saturation points.
    for (int i = -72000; i <= 72000; ++i) v.push_back(static_cast<float>(i) / 65536.0f);
    // The fixed seed makes a failing sample come up again on the next run.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> wide(-1.5f, 1.5f);
    for (int i = 0; i < 30000; ++i) v.push_back(wide(rng));
    // These values lie at or next to the points where the scaled product reaches full scale or the
    // integer limits, where one float step can change the outcome.
    for (float edge : {32767.0f / 32766.0f, -32768.0f / 32766.0f, 8388607.0f / 8388606.0f,
                       -8388608.0f / 8388606.0f, std::nextafter(1.0f, 2.0f),
                       std::nextafter(-1.0f, -2.0f), 1e-30f, -1e-30f}) {
        v.push_back(edge);
    }
    return v;
}

TEST(WaveFileValues, SweepMatchesIndependentModelAndInterleaves) {
    const std::vector<float> left = SweepSamples();
    // The right channel is the left one reversed, so swapped or shifted channels show up as
    // mismatches.
    std::vector<float> right(left.rbegin(), left.rend());
    for (int bits : {16, 24}) {
        const std::string path = NewPath("wavefile-sweep");
        {
            WaveFile w(48000, bits, 2, path.c_str());
            WriteAll(w, left, right, 1024);
            w.Finalize();
        }
        const Bytes f = ReadFileBytes(path);
        ASSERT_EQ(f.size(), 140 + left.size() * 2 * (bits / 8));
        int mismatches = 0;
        // The loop gives up after ten bad frames, so that a systematic error does not flood the
        // log with all 174009 of them.
        for (std::size_t i = 0; i < left.size() && mismatches < 10; ++i) {
            if (SampleAt(f, bits, 2 * i) != ReferencePcm(left[i], bits) ||
                SampleAt(f, bits, 2 * i + 1) != ReferencePcm(right[i], bits)) {
                ++mismatches;
                ADD_FAILURE() << bits << "-bit frame " << i << ": " << left[i] << " / " << right[i];
            }
        }
    }
}

TEST(WaveFileValues, MonoRecordsTheLeftInputOnly) {
    const std::string path = NewPath("wavefile-mono");
    const std::vector<float> left = Ramp(20, -0.5f, 0.05f);
    // The left ramp ends at about 0.45, so a constant 0.9 from the right input could not be
    // mistaken for a left sample.
    const std::vector<float> right(20, 0.9f);
    {
        WaveFile w(44100, 16, 1, path.c_str());
        ASSERT_EQ(w.WriteFrames(left.data(), right.data(), 20), 20);
        w.Finalize();
    }
    const Bytes f = ReadFileBytes(path);
    ASSERT_EQ(f.size(), 140u + 40u);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(SampleAt(f, 16, i), ReferencePcm(left[i], 16));
}

// Values where saturation, halves, NaN and signed zeros can go wrong.
std::vector<float> EdgeValues() {
    // The smallest positive float: even after scaling it is far below half a step and must come
    // out as 0.
    const float denormal = std::numeric_limits<float>::denorm_min();
    return {kNaN,
            -kNaN,
            kInf,
            -kInf,
            0.0f,
            -0.0f,
            denormal,
            -denormal,
            0.25f,
            0.75f,
            -0.25f,
            -0.75f,
            1.0f,
            -1.0f,
            1e30f,
            -1e30f,
            32767.0f / 32766.0f,
            -32768.0f / 32766.0f,
            8388607.0f / 8388606.0f,
            -8388608.0f / 8388606.0f,
            std::nextafter(32767.0f / 32766.0f, 0.0f),
            std::nextafter(-32768.0f / 32766.0f, 0.0f),
            std::nextafter(8388607.0f / 8388606.0f, 0.0f),
            std::nextafter(-8388608.0f / 8388606.0f, 0.0f),
            // Scaled to about 0.5, 1.5, 2.5 and -2.5 steps.
            0.5f / 32766.0f,
            1.5f / 32766.0f,
            2.5f / 32766.0f,
            -2.5f / 32766.0f,
            0.5f / 8388606.0f,
            1.5f / 8388606.0f,
            -2.5f / 8388606.0f,
            // Small negative values, which round up to zero or down to -1.
            -0.3f / 32766.0f,
            -0.7f / 32766.0f,
            -0.3f / 8388606.0f,
            -0.5f / 8388606.0f,
            -0.7f / 8388606.0f};
}

// Each edge value at every position of a group of four: the list is repeated
// with one filler more each time.
std::vector<float> EdgeValuesInEveryPosition() {
    std::vector<float> v;
    for (int repeat = 0; repeat < 4; ++repeat) {
        for (float edge : EdgeValues()) v.push_back(edge);
        // The filler shifts the next copy of the list. EdgeValues has 36 entries, a multiple of
        // four, so the copies start at 0, 37, 75 and 114, which are positions 0, 1, 3 and 2 within
        // a group of four. 0.125 is an ordinary value that neither saturates nor falls on a half.
        for (int filler = 0; filler <= repeat; ++filler) v.push_back(0.125f);
    }
    return v;
}

struct Layout {
    int bits;
    int channels;
};
const Layout kLayouts[] = {{16, 2}, {16, 1}, {24, 2}, {24, 1}};

TEST(WaveFileValues, EdgeValuesInEveryPositionAndBlockLength) {
    const std::vector<float> left = EdgeValuesInEveryPosition();
    const std::vector<float> right(left.rbegin(), left.rend());
    // Whole groups, remainders of every size, and both at once.
    const int lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 64};
    for (const Layout& layout : kLayouts) {
        const std::string path = NewPath("wavefile-edges");
        std::size_t frames = 0;
        {
            WaveFile w(48000, layout.bits, layout.channels, path.c_str());
            // All block lengths go into one file one after another, so blocks also start at many
            // different data offsets.
            for (int length : lengths) {
                ASSERT_LE(static_cast<std::size_t>(length), left.size());
                // A tail shorter than the block is skipped: of the 154 frames, length 64 writes
                // only 128. The checking loop below has to use the same bounds to stay in step
                // with the file.
                for (std::size_t at = 0; at + length <= left.size(); at += length) {
                    ASSERT_EQ(w.WriteFrames(left.data() + at, right.data() + at, length), length);
                    frames += length;
                }
            }
            w.Finalize();
        }
        const Bytes f = ReadFileBytes(path);
        ASSERT_EQ(f.size(), 140 + frames * layout.channels * (layout.bits / 8));
        // Position in the whole file, counted in samples. It is not reset between block lengths.
        std::size_t index = 0;
        int mismatches = 0;
        for (int length : lengths) {
            for (std::size_t at = 0; at + length <= left.size(); at += length) {
                for (std::size_t i = at; i < at + length; ++i) {
                    const int bits = layout.bits;
                    // The two comparisons are separate statements so that index moves past both
                    // samples even when the left one is wrong. For mono the right-hand test stops
                    // before its increment, leaving one step per frame.
                    const bool leftOk = SampleAt(f, bits, index++) == ReferencePcm(left[i], bits);
                    const bool rightOk = layout.channels == 1 ||
                                         SampleAt(f, bits, index++) == ReferencePcm(right[i], bits);
                    if ((!leftOk || !rightOk) && ++mismatches <= 10) {
                        ADD_FAILURE() << bits << "-bit " << layout.channels << "-channel, block of "
                                      << length << ", frame " << i << ": " << left[i] << " / "
                                      << right[i];
                    }
                }
            }
        }
    }
}

// Sets the SSE control and status register for one scope: rounding mode and
// the flush-to-zero and denormals-are-zero flags a host may have chosen.
class ControlWord {
public:
    explicit ControlWord(unsigned int mode) : saved_(_mm_getcsr()) {
        // Only the rounding and flush bits are replaced; the other bits, such as the exception
        // masks, keep the caller's values.
        _mm_setcsr((saved_ & ~kModeBits) | mode);
    }
    ~ControlWord() { _mm_setcsr(saved_); }
    // A copy would restore the saved register a second time, possibly after someone else had
    // changed it.
    ControlWord(const ControlWord&) = delete;
    ControlWord& operator=(const ControlWord&) = delete;

    // The two bits select nearest (0x0000), down (0x2000), up (0x4000) or towards zero (0x6000).
    static constexpr unsigned int kRoundingBits = 0x6000;
    static constexpr unsigned int kFlushBits = 0x8040;  // flush to zero, denormals are zero
    static constexpr unsigned int kModeBits = kRoundingBits | kFlushBits;

private:
    unsigned int saved_;
};

Bytes RecordedUnder(unsigned int mode, const Layout& layout, const std::vector<float>& left,
                    const std::vector<float>& right, int block) {
    const std::string path = NewPath("wavefile-modes");
    {
        WaveFile w(48000, layout.bits, layout.channels, path.c_str());
        // Declared after the writer, so the register is restored before the writer is destroyed
        // and before the file is read back. Frame counts are not checked here; the caller's size
        // check catches short recordings.
        const ControlWord control(mode);
        for (std::size_t at = 0; at < left.size(); at += block) {
            const int n = static_cast<int>(std::min<std::size_t>(block, left.size() - at));
            w.WriteFrames(left.data() + at, right.data() + at, n);
        }
        w.Finalize();
    }
    return ReadFileBytes(path);
}

// The bytes depend on the caller's rounding mode as the per-sample arithmetic
// does, whichever way a block is split: frames written one at a time must
// match the same frames written as one block, in every mode.
TEST(WaveFileValues, SingleFramesAndWholeBlocksAgreeInEveryRoundingMode) {
    std::vector<float> left = EdgeValuesInEveryPosition();
    std::mt19937 rng(7321);
    std::uniform_real_distribution<float> wide(-1.2f, 1.2f);
    std::uniform_int_distribution<int> quarters16(-4 * 32768, 4 * 32768);
    std::uniform_int_distribution<int> quarters24(-4 * 8388608, 4 * 8388608);
    for (int i = 0; i < 1000; ++i) left.push_back(wide(rng));
    // Values a quarter step apart, where the rounding direction shows.
    for (int i = 0; i < 1000; ++i) {
        // A count of 6 gives about 1.5 steps, which becomes 2 when rounding to nearest or up, and
        // 1 when rounding down or towards zero. For negative values down and towards zero differ
        // as well: -1.5 gives -2 and -1.
        left.push_back(static_cast<float>(quarters16(rng)) / 4.0f / 32766.0f);
        left.push_back(static_cast<float>(quarters24(rng)) / 4.0f / 8388606.0f);
    }
    const std::vector<float> right(left.rbegin(), left.rend());
    for (unsigned int rounding : {0x0000u, 0x2000u, 0x4000u, 0x6000u}) {
        for (unsigned int flush : {0u, ControlWord::kFlushBits}) {
            for (const Layout& layout : kLayouts) {
                const unsigned int mode = rounding | flush;
                const int frames = static_cast<int>(left.size());
                // ReferencePcm always rounds halves to even and so cannot serve for the other
                // modes. The writer is therefore compared with itself, once with 3154 calls of one
                // frame and once with a single call.
                const Bytes single = RecordedUnder(mode, layout, left, right, 1);
                const Bytes whole = RecordedUnder(mode, layout, left, right, frames);
                ASSERT_EQ(single.size(), 140 + frames * layout.channels * (layout.bits / 8));
                EXPECT_TRUE(single == whole)
                    << "control word " << std::hex << mode << std::dec << ", " << layout.bits
                    << "-bit " << layout.channels << "-channel";
            }
        }
    }
}

// --- lifecycle

TEST(WaveFileWriter, CreationIsRetriedWithTheCurrentPathText) {
    const std::string dir = qvtest::TempDir("wavefile-retry");
    // A writable buffer that the writer keeps referring to: the test changes its text between
    // calls and expects the next attempt to use the new name. It must therefore outlive the
    // writer.
    char path[WaveFile::kMaxPathBytes] = "";
    const std::vector<float> a(16, 0.1f), b = Ramp(16, 0.0f, 0.01f), c(16, -0.3f);

    WaveFile w(44100, 16, 2, path);
    EXPECT_EQ(w.WriteFrames(a.data(), a.data(), 16), 0);  // empty name
    std::strcpy(path, (dir + "/missing/take.wav").c_str());
    EXPECT_EQ(w.WriteFrames(a.data(), a.data(), 16), 0);
    // A failed creation leaves the writer closed, ready for another attempt on the next
    // WriteFrames.
    EXPECT_EQ(w.State(), WaveFile::kStateClosed);

    const std::string good = dir + "/take.wav";
    std::strcpy(path, good.c_str());
    EXPECT_EQ(w.WriteFrames(b.data(), b.data(), 16), 16);
    EXPECT_EQ(w.State(), WaveFile::kStateWriting);
    EXPECT_EQ(w.WriteFrames(c.data(), c.data(), 16), 16);
    w.Finalize();

    const Bytes f = ReadFileBytes(good);
    // Only b and c are in the file, 32 frames of 4 bytes. The blocks refused earlier were dropped,
    // not held back for later.
    ASSERT_EQ(f.size(), 140u + 128u);
    EXPECT_EQ(Le32(f, 136), 128u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(SampleAt(f, 16, 2 * i), ReferencePcm(b[i], 16));
    // Index 32 is the left sample of frame 16, the first frame of c.
    EXPECT_EQ(SampleAt(f, 16, 32), ReferencePcm(-0.3f, 16));
}

TEST(WaveFileWriter, FinalizeWithoutAFileCreatesNothing) {
    const std::string path = NewPath("wavefile-nofile");
    WaveFile w(44100, 24, 2, path.c_str());
    w.Finalize();
    EXPECT_EQ(w.State(), WaveFile::kStateClosed);
    EXPECT_FALSE(std::ifstream(path).is_open());
}

TEST(WaveFileWriter, ExistingFileIsReplaced) {
    const std::string path = NewPath("wavefile-replace");
    // The old content is much longer than the new recording, so bytes left over from it would show
    // in the file size.
    WriteFileBytes(path, Bytes(10000, 0xEE));
    const std::vector<float> s(10, 0.5f);
    WaveFile w(44100, 16, 2, path.c_str());
    ASSERT_EQ(w.WriteFrames(s.data(), s.data(), 10), 10);
    w.Finalize();
    EXPECT_EQ(ReadFileBytes(path).size(), 180u);
}

TEST(WaveFileWriter, FinishedRecordingIsNeverReopened) {
    const std::string path = NewPath("wavefile-finished");
    const std::vector<float> s(10, 0.5f);
    WaveFile w(44100, 16, 2, path.c_str());
    ASSERT_EQ(w.WriteFrames(s.data(), s.data(), 10), 10);
    w.Finalize();
    const Bytes before = ReadFileBytes(path);
    // A finished recording and one not yet started both report kStateClosed. The difference shows
    // here: after Finalize further frames are refused, and the file is not created afresh.
    EXPECT_EQ(w.WriteFrames(s.data(), s.data(), 10), 0);
    w.Finalize();
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(WaveFileWriter, DestroyedWithoutFinalizeLeavesSizesZero) {
    const std::string path = NewPath("wavefile-abandoned");
    const std::vector<float> s(10, 0.5f);
    {
        WaveFile w(44100, 16, 2, path.c_str());
        ASSERT_EQ(w.WriteFrames(s.data(), s.data(), 10), 10);
    }
    const Bytes f = ReadFileBytes(path);
    ASSERT_EQ(f.size(), 180u);
    // The header is first written with both sizes zero and only Finalize fills them in. The
    // samples are on disk all the same: 140 + 40 = 180 bytes.
    EXPECT_EQ(Le32(f, 4), 0u);
    EXPECT_EQ(Le32(f, 136), 0u);
}

TEST(WaveFileWriter, FileBeingRecordedIsReadableByOthers) {
    const std::string path = NewPath("wavefile-sharewrite");
    const std::vector<float> s(10, 0.5f);
    WaveFile w(44100, 16, 2, path.c_str());
    ASSERT_EQ(w.WriteFrames(s.data(), s.data(), 10), 10);
    std::ifstream other(path, std::ios::binary);
    ASSERT_TRUE(other.is_open());
    char id[4] = {};
    // Seeing the id through a second stream means the header has already left the writer, although
    // Finalize has not run.
    other.read(id, 4);
    EXPECT_EQ(std::string(id, 4), "RIFF");
    w.Finalize();
}

// --- reading back

TEST(WaveFileWriter, SixteenBitFilesOpenInTheReadingRole) {
    for (int channels : {1, 2}) {
        const std::string path = NewPath("wavefile-roundtrip");
        // The left ramp runs from -1.2 to about 1.19, so saturated samples take part in the round
        // trip too.
        const std::vector<float> left = Ramp(300, -1.2f, 0.008f), right = Ramp(300, 0.9f, -0.006f);
        {
            WaveFile w(32000, 16, channels, path.c_str());
            WriteAll(w, left, right, 128);
            w.Finalize();
        }
        WaveFile r;
        ASSERT_EQ(r.Open(path.c_str()), 0) << channels;
        EXPECT_TRUE(r.HasSamplerChunk());
        EXPECT_EQ(r.SampleRate(), 32000u);
        EXPECT_EQ(r.FrameCount(), 300);
        // The buffers hold more frames than the file does, so the read must stop at 300 and report
        // that count.
        std::vector<float> l(1023), rr(1023);
        ASSERT_EQ(r.ReadFrames(l.data(), rr.data(), 1023), 300);
        for (std::size_t i = 0; i < 300; ++i) {
            // Writing scales by 32766 and reading divides by 32768, so 1.0 comes back as about
            // 0.99994. The expected value therefore goes through ReferencePcm. Exact equality is
            // fair, because a 16-bit integer over 32768 fits a float exactly.
            EXPECT_EQ(l[i], static_cast<float>(ReferencePcm(left[i], 16) / 32768.0L)) << i;
            // A mono file delivers its single channel to both outputs.
            const float expectRight = channels == 2 ? right[i] : left[i];
            EXPECT_EQ(rr[i], static_cast<float>(ReferencePcm(expectRight, 16) / 32768.0L)) << i;
        }
    }
}

TEST(WaveFileWriter, TwentyFourBitFilesAreRefusedByTheReadingRole) {
    for (int channels : {1, 2}) {
        const std::string path = NewPath("wavefile-refuse24");
        const std::vector<float> s(8, 0.1f);
        {
            WaveFile w(44100, 24, channels, path.c_str());
            ASSERT_EQ(w.WriteFrames(s.data(), s.data(), 8), 8);
            w.Finalize();
        }
        WaveFile r;
        EXPECT_EQ(r.Open(path.c_str()), 3) << channels;
    }
}

// --- size limit

TEST(WaveFileLimit, AppendingStopsAtTheLastWholeFrameThatFits) {
    const std::string path = NewPath("wavefile-limit");
    const std::vector<float> left = Ramp(8, 0.0f, 0.1f), more = Ramp(4, -0.1f, -0.1f);
    {
        WaveFile w(44100, 16, 2, path.c_str());
        // 132 is the RIFF size of a file without frames. The 3 spare bytes are less than one
        // 4-byte frame and must stay unused.
        w.SetRiffSizeLimitForTesting(132 + 4 * 10 + 3);  // room for 10 frames and 3 bytes
        EXPECT_EQ(w.WriteFrames(left.data(), left.data(), 8), 8);
        // Eight of the ten frames are taken, so this block is cut to two and the return value says
        // so.
        EXPECT_EQ(w.WriteFrames(more.data(), more.data(), 4), 2);
        EXPECT_EQ(w.WriteFrames(more.data(), more.data(), 4), 0);
        EXPECT_EQ(w.WriteFrames(more.data(), more.data(), 1), 0);
        w.Finalize();
    }
    const Bytes f = ReadFileBytes(path);
    ASSERT_EQ(f.size(), 180u);
    EXPECT_EQ(Le32(f, 4), 172u);
    EXPECT_EQ(Le32(f, 136), 40u);
    // Index 18 is the left sample of frame 9, the second frame accepted from the shortened block.
    EXPECT_EQ(SampleAt(f, 16, 18), ReferencePcm(more[1], 16));
    WaveFile r;
    ASSERT_EQ(r.Open(path.c_str()), 0);
    EXPECT_EQ(r.FrameCount(), 10);
}

TEST(WaveFileLimit, ExactFitIsKept) {
    const std::string path = NewPath("wavefile-limit24");
    const std::vector<float> s(5, 0.5f);
    {
        WaveFile w(44100, 24, 1, path.c_str());
        // The limit is inclusive: five 3-byte frames bring the RIFF size to exactly 147 and are
        // all kept.
        w.SetRiffSizeLimitForTesting(132 + 3 * 5);
        EXPECT_EQ(w.WriteFrames(s.data(), nullptr, 5), 5);
        EXPECT_EQ(w.WriteFrames(s.data(), nullptr, 1), 0);
        w.Finalize();
    }
    const Bytes f = ReadFileBytes(path);
    EXPECT_EQ(f.size(), 155u);
    EXPECT_EQ(Le32(f, 4), 147u);
    EXPECT_EQ(Le32(f, 136), 15u);
}

// --- write faults

// The file cannot grow past `capacity` bytes; bytes below it may still be rewritten.
class DiskFull : public fileio::WriteFaults {
public:
    explicit DiskFull(std::int64_t capacity) : capacity_(capacity) {}
    void Free() { capacity_ = std::numeric_limits<std::int64_t>::max(); }
    std::uint32_t Permit(std::int64_t offset, std::uint32_t requested) override {
        // Without this check the difference below would go negative and turn into a huge unsigned
        // count.
        if (offset >= capacity_) return 0;
        // Grants a partial write up to the limit: with a capacity of 543, a request for 4096 bytes
        // at offset 140 gets 403.
        return static_cast<std::uint32_t>(std::min<std::int64_t>(requested, capacity_ - offset));
    }

private:
    std::int64_t capacity_;
};

// The listed write calls (counted from 1) fail outright.
class FailingCalls : public fileio::WriteFaults {
public:
    explicit FailingCalls(std::set<int> failing) : failing_(std::move(failing)) {}
    std::uint32_t Permit(std::int64_t, std::uint32_t requested) override {
        // The counter advances on every request, refused ones included, so later calls keep their
        // numbers.
        return failing_.count(++calls_) ? 0 : requested;
    }

private:
    std::set<int> failing_;
    int calls_ = 0;
};

// Keeps a fault object installed for one scope. The hook holds a plain pointer, so the object must
// outlive this guard. Declare the guard before the WaveFile, so that the writer's Finalize and
// destructor still run under the faults. Leaving the scope clears the hook instead of restoring an
// earlier one, so guards must not be nested.
class InstalledFaults {
public:
    explicit InstalledFaults(fileio::WriteFaults& faults) { fileio::SetWriteFaultsForTesting(&faults); }
    ~InstalledFaults() { fileio::SetWriteFaultsForTesting(nullptr); }
};

struct FormatCase {
    int bits, channels;
};

class DiskFullDuringData : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DiskFullDuringData, CountsWholeFramesOnlyAndTheFileStaysValid) {
    const int bits = GetParam().bits, channels = GetParam().channels;
    const int align = channels * bits / 8;
    const std::string path = NewPath("wavefile-diskfull");
    const std::vector<float> block = Ramp(1024, -0.9f, 0.0017f);
    DiskFull disk(140 + align * 100 + (align - 1));  // ends inside frame 100
    {
        InstalledFaults faults(disk);
        WaveFile w(44100, bits, channels, path.c_str());
        // For 24-bit stereo the disk takes 605 data bytes, which is 100 frames of 6 bytes and 5
        // bytes that must not be counted.
        EXPECT_EQ(w.WriteFrames(block.data(), block.data(), 1024), 100);
        EXPECT_EQ(w.WriteFrames(block.data(), block.data(), 1024), 0);
        // Finalize still succeeds on the full disk, because the size fields lie below the capacity
        // and are only rewritten.
        w.Finalize();
    }
    const Bytes f = ReadFileBytes(path);
    // The sizes cover whole frames only. The file length is not checked, since bytes of the cut
    // frame may follow the counted data.
    EXPECT_EQ(Le32(f, 136), static_cast<std::uint32_t>(100 * align));
    EXPECT_EQ(Le32(f, 4), static_cast<std::uint32_t>(132 + 100 * align));
    EXPECT_EQ(SampleAt(f, bits, 99 * channels), ReferencePcm(block[99], bits));
    // Only 16-bit files can be opened for reading; 24-bit ones are refused.
    if (bits == 16) {
        WaveFile r;
        ASSERT_EQ(r.Open(path.c_str()), 0);
        EXPECT_EQ(r.FrameCount(), 100);
        std::vector<float> l(1023), rr(1023);
        EXPECT_EQ(r.ReadFrames(l.data(), rr.data(), 1023), 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DiskFullDuringData,
                         ::testing::Values(FormatCase{16, 2}, FormatCase{16, 1}, FormatCase{24, 2},
                                           FormatCase{24, 1}));

TEST(WaveFileFaults, BlocksAfterTheDiskRecoversFollowTheCountedData) {
    const std::string path = NewPath("wavefile-recover");
    const std::vector<float> first = Ramp(1024, 0.0f, 0.0005f), second(1024, 0.7f),
                             third = Ramp(1024, -0.5f, 0.0004f);
    DiskFull disk(140 + 1003);  // 250 frames and 3 bytes of the first block
    {
        InstalledFaults faults(disk);
        WaveFile w(44100, 16, 2, path.c_str());
        EXPECT_EQ(w.WriteFrames(first.data(), first.data(), 1024), 250);
        // Three free bytes remain after the 250 counted frames, too few for a frame, so nothing is
        // accepted.
        EXPECT_EQ(w.WriteFrames(second.data(), second.data(), 1024), 0);
        disk.Free();
        EXPECT_EQ(w.WriteFrames(third.data(), third.data(), 1024), 1024);
        w.Finalize();
    }
    const Bytes f = ReadFileBytes(path);
    // The third block starts at 140 + 1000, directly after the counted frames, and overwrites the
    // stray bytes of the cut one. Otherwise the file would be longer and every later sample
    // shifted.
    ASSERT_EQ(f.size(), 140u + 1000u + 4096u);
    EXPECT_EQ(Le32(f, 136), 5096u);
    EXPECT_EQ(Le32(f, 4), 5228u);
    EXPECT_EQ(SampleAt(f, 16, 2 * 249), ReferencePcm(first[249], 16));
    EXPECT_EQ(SampleAt(f, 16, 2 * 250), ReferencePcm(third[0], 16));
    EXPECT_EQ(SampleAt(f, 16, 2 * 250 + 1), ReferencePcm(third[0], 16));
    // Frame 1273 is 250 + 1023, the last frame of the third block.
    EXPECT_EQ(SampleAt(f, 16, 2 * 1273 + 1), ReferencePcm(third[1023], 16));
}

TEST(WaveFileFaults, FailedBlockWriteIsLeftOut) {
    const std::string path = NewPath("wavefile-failwrite");
    const std::vector<float> a(64, 0.1f), b(64, 0.2f), c(64, 0.3f);
    FailingCalls calls({8});  // six header writes, then a, b (fails), c
    {
        InstalledFaults faults(calls);
        WaveFile w(44100, 16, 1, path.c_str());
        EXPECT_EQ(w.WriteFrames(a.data(), nullptr, 64), 64);
        EXPECT_EQ(w.WriteFrames(b.data(), nullptr, 64), 0);
        // The failure of b does not stop the recording: c takes the place b would have had,
        // starting at sample 64.
        EXPECT_EQ(w.WriteFrames(c.data(), nullptr, 64), 64);
        w.Finalize();
    }
    const Bytes f = ReadFileBytes(path);
    ASSERT_EQ(f.size(), 140u + 256u);
    EXPECT_EQ(Le32(f, 136), 256u);
    EXPECT_EQ(SampleAt(f, 16, 63), ReferencePcm(0.1f, 16));
    EXPECT_EQ(SampleAt(f, 16, 64), ReferencePcm(0.3f, 16));
}

TEST(WaveFileFaults, IncompleteHeaderTakesNoSamplesAndNoSizes) {
    const std::string path = NewPath("wavefile-failheader");
    const std::vector<float> s(64, 0.1f);
    FailingCalls calls({3});  // the format chunk body
    {
        InstalledFaults faults(calls);
        WaveFile w(44100, 16, 2, path.c_str());
        EXPECT_EQ(w.WriteFrames(s.data(), s.data(), 64), 0);
        // Only the third call fails, yet the second attempt is refused as well: an incomplete
        // header is neither resumed nor written again.
        EXPECT_EQ(w.WriteFrames(s.data(), s.data(), 64), 0);
        w.Finalize();
        EXPECT_EQ(w.State(), WaveFile::kStateClosed);
    }
    const Bytes f = ReadFileBytes(path);
    // What remains is the 12-byte RIFF header and the 8-byte header of the format chunk, the two
    // writes that went through.
    EXPECT_EQ(f.size(), 20u);
    // Finalize leaves the size at zero, so the fragment does not pass for a finished recording.
    EXPECT_EQ(Le32(f, 4), 0u);
    WaveFile r;
    EXPECT_NE(r.Open(path.c_str()), 0);
}

}  // namespace
