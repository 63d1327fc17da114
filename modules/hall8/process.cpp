// The reverb network: per-call parameters and the sample loop.
//
// Per-sample order, which the loops below reproduce bit for bit: each comb
// k writes slot = (x + slot) * g at its position, advances, and reads its
// oldest sample there; the eight reads are summed from line 7 down to 0 in
// double precision; the scaled sum passes the lowpass.
//
// The combs share only their input and the sum, so over a stretch of
// processed samples each line can be worked on by itself, in spans of
// consecutive slots, its reads added to one column of per-sample sums in
// line order. Only the lowpass runs sample by sample.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Module.h"
#include "isa.h"

namespace {

constexpr double kPiApprox = 3.14159;
// Keeps feedback finite: the gain never reaches ±1.
constexpr float kMaxGain = 0.99f;
// Comb inputs beyond this are limited so that no line, sum or filter state
// can overflow (a line peaks at 99 times its input).
constexpr float kInputLimit = 1.0e30f;
// Added and taken away in double precision, it turns magnitudes far below it
// into exactly 0.0, so a decayed tail ends in true zeros.
constexpr float kDenormalGuard = 1.0e-18f;
// Processed samples handled together: the scratch columns fit the stack and
// the per-line passes stay long enough to amortise their set-up.
constexpr int32_t kChunk = 256;

// A sample as the combs take it: non-finite counts as silence, so one bad
// sample cannot poison the lines for good.
inline double CombInput(float x) {
    if (std::fabs(x) <= kInputLimit) return x;
    if (!std::isfinite(x)) return 0.0;
    return x > 0.0f ? kInputLimit : -kInputLimit;
}

// Zero and not-a-number both count as silence in the idle test.
inline bool Sounds(float value) { return std::fabs(value) > 0.0f; }

// The network and the idle scan are also built for AVX2, and the idle scan
// for AVX-512: the same operations in the same order, so the results are
// bit-identical; taken where the processor has them. The idle scan only
// moves data, so it keeps pace with a copy only at the widest loads.
const bool kHasAvx2 = qv::UseAvx2();
const bool kHasAvx512 = qv::UseAvx512();

inline __m128i Load4(const float* samples) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
}

__attribute__((target("avx2"))) inline __m256i Load8(const float* samples) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
}

// real-time: writes `held` over whole groups of exact zeros (of either
// sign) in both buffers from n on and returns where the groups end. One
// test per group on the two buffers' bits, ORed: all clear is the steady
// idle state, silence over +0.0, where with `held` +0.0 there is nothing to
// write, so the scan only reads; sign bits alone still make an idle group.
template <int32_t kGroup>
inline __attribute__((always_inline)) int32_t FillZeroGroups(const float* in, float* out,
                                                             int32_t n, int32_t frames,
                                                             float held) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
    const __m128 fill = _mm_set1_ps(held);
    const bool heldIsPlusZero =
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(fill), zero)) == 0xFFFF;
    const float* group = in + n;
    float* outGroup = out + n;
    const float* const groupsEnd = group + static_cast<uint32_t>(frames - n) / kGroup * kGroup;
    for (; group != groupsEnd; group += kGroup, outGroup += kGroup) {
        __m128i bits = zero;
        for (int32_t j = 0; j < kGroup; j += 4) {
            bits = _mm_or_si128(bits, _mm_or_si128(Load4(group + j), Load4(outGroup + j)));
        }
        if (heldIsPlusZero && _mm_movemask_epi8(_mm_cmpeq_epi32(bits, zero)) == 0xFFFF) continue;
        const __m128i sounding = _mm_and_si128(bits, magnitude);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sounding, zero)) != 0xFFFF) break;
        for (int32_t j = 0; j < kGroup; j += 4) _mm_storeu_ps(outGroup + j, fill);
    }
    return static_cast<int32_t>(group - in);
}

template <int32_t kGroup>
__attribute__((target("avx2"), always_inline)) inline int32_t FillZeroGroupsAvx2(
    const float* in, float* out, int32_t n, int32_t frames, float held) {
    const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256 fill = _mm256_set1_ps(held);
    const __m256i fillBits = _mm256_castps_si256(fill);
    const bool heldIsPlusZero = _mm256_testz_si256(fillBits, fillBits);
    const float* group = in + n;
    float* outGroup = out + n;
    const float* const groupsEnd = group + static_cast<uint32_t>(frames - n) / kGroup * kGroup;
    for (; group != groupsEnd; group += kGroup, outGroup += kGroup) {
        __m256i bits = _mm256_setzero_si256();
        for (int32_t j = 0; j < kGroup; j += 8) {
            bits = _mm256_or_si256(bits, _mm256_or_si256(Load8(group + j), Load8(outGroup + j)));
        }
        if (heldIsPlusZero && _mm256_testz_si256(bits, bits)) continue;
        if (!_mm256_testz_si256(bits, magnitude)) break;
        for (int32_t j = 0; j < kGroup; j += 8) _mm256_storeu_ps(outGroup + j, fill);
    }
    return static_cast<int32_t>(group - in);
}

template <int32_t kGroup>
__attribute__((target("avx512f"), always_inline)) inline int32_t FillZeroGroupsAvx512(
    const float* in, float* out, int32_t n, int32_t frames, float held) {
    const __m512i magnitude = _mm512_set1_epi32(0x7FFFFFFF);
    const __m512 fill = _mm512_set1_ps(held);
    const bool heldIsPlusZero = _mm512_test_epi32_mask(_mm512_castps_si512(fill),
                                                       _mm512_castps_si512(fill)) == 0;
    const float* group = in + n;
    float* outGroup = out + n;
    const float* const groupsEnd = group + static_cast<uint32_t>(frames - n) / kGroup * kGroup;
    for (; group != groupsEnd; group += kGroup, outGroup += kGroup) {
        __m512i bits = _mm512_setzero_si512();
        for (int32_t j = 0; j < kGroup; j += 16) {
            bits = _mm512_or_si512(bits, _mm512_or_si512(_mm512_loadu_si512(group + j),
                                                         _mm512_loadu_si512(outGroup + j)));
        }
        if (heldIsPlusZero && _mm512_test_epi32_mask(bits, bits) == 0) continue;
        if (_mm512_test_epi32_mask(bits, magnitude) != 0) break;
        for (int32_t j = 0; j < kGroup; j += 16) _mm512_storeu_ps(outGroup + j, fill);
    }
    return static_cast<int32_t>(group - in);
}

// real-time: writes `held` over the idle samples from n on and returns the
// first sample that sounds: long groups, then single vectors, then the
// full test one by one for what is left (a not-a-number sample included).
int32_t FillIdleBaseline(const float* in, float* out, int32_t n, int32_t frames, float held) {
    for (;;) {
        n = FillZeroGroups<64>(in, out, n, frames, held);
        n = FillZeroGroups<4>(in, out, n, frames, held);
        if (n == frames || Sounds(in[n]) || Sounds(out[n])) return n;
        out[n++] = held;
    }
}

__attribute__((target("avx2"))) int32_t FillIdleAvx2(const float* in, float* out, int32_t n,
                                                     int32_t frames, float held) {
    for (;;) {
        n = FillZeroGroupsAvx2<128>(in, out, n, frames, held);
        n = FillZeroGroupsAvx2<8>(in, out, n, frames, held);
        if (n == frames || Sounds(in[n]) || Sounds(out[n])) return n;
        out[n++] = held;
    }
}

__attribute__((target("avx512f"))) int32_t FillIdleAvx512(const float* in, float* out,
                                                           int32_t n, int32_t frames, float held) {
    for (;;) {
        n = FillZeroGroupsAvx512<256>(in, out, n, frames, held);
        n = FillZeroGroupsAvx512<16>(in, out, n, frames, held);
        if (n == frames || Sounds(in[n]) || Sounds(out[n])) return n;
        out[n++] = held;
    }
}

inline int32_t FillIdle(const float* in, float* out, int32_t n, int32_t frames, float held) {
    if (kHasAvx512) return FillIdleAvx512(in, out, n, frames, held);
    return kHasAvx2 ? FillIdleAvx2(in, out, n, frames, held)
                    : FillIdleBaseline(in, out, n, frames, held);
}

// The end of the run of sounding samples from n on, at most `limit`.
inline int32_t SoundingEnd(const float* in, const float* out, int32_t n, int32_t limit) {
    while (n < limit && (Sounds(in[n]) || Sounds(out[n]))) ++n;
    return n;
}

// real-time: one comb over `count` processed samples from slot `pos`, in
// spans up to the wrap after slot `len` (a position beyond `len`, left by a
// mode change, is a span of one). The slot read at step j is the tail of
// sample j - 1, so it goes to acc[j]; the slot after the last write gives
// acc[count]. The first line sets the sums, the others add to them. Returns
// the new position.
template <bool kFirstLine>
inline __attribute__((always_inline)) int32_t CombPass(float* __restrict line, int32_t pos,
                                                       int32_t len, const double* __restrict x,
                                                       double* __restrict acc, int32_t count,
                                                       double gain) {
    int32_t j = 0;
    while (j < count) {
        const int32_t span = std::min(count - j, std::max(len - pos, 0) + 1);
        float* const slot = line + pos;
        const double* const xs = x + j;
        double* const sums = acc + j;
        for (int32_t i = 0; i < span; ++i) {
            const double old = slot[i];
            slot[i] = static_cast<float>((xs[i] + old) * gain);
            if (kFirstLine) {
                sums[i] = old;
            } else {
                sums[i] += old;
            }
        }
        const int32_t lastWritten = pos + span - 1;
        pos = lastWritten >= len ? 0 : lastWritten + 1;
        j += span;
    }
    if (kFirstLine) {
        acc[count] = line[pos];
    } else {
        acc[count] += line[pos];
    }
    return pos;
}

// The common comb gain from "Size": 0 V gives 0.8, 5 V 0.9, 9.5 V and above
// 0.99. Far negative sizes stop at -0.99 and an unreadable one counts as 0 V.
float GainFor(float size) {
    const float gain = static_cast<float>(size * 0.2 + 0.8);
    if (gain >= 0.99) return kMaxGain;
    if (gain >= -0.99) return gain;
    return std::isnan(gain) ? 0.8f : -kMaxGain;
}

}  // namespace

void Module::SetLowpass(float damp) {
    m_cutoff = static_cast<float>(damp * 0.5 * m_maxCutoff);
    if (!(m_cutoff > 100.0f)) m_cutoff = 100.0f;
    if (m_cutoff >= m_maxCutoff) m_cutoff = m_maxCutoff;
    m_resonance = 1.0f;
    // The tangent is most of a call's fixed cost; the same cutoff gives the
    // same coefficients.
    if (m_cutoff == m_lowpassCutoff) return;
    m_lowpassCutoff = m_cutoff;

    const double r = m_resonance;
    const double c = 1.0 / std::tan(m_cutoff * kPiApprox / m_sampleRate);
    m_cot = static_cast<float>(c);
    m_a1 = static_cast<float>(1.0 / (c * (c + r) + 1.0));
    m_a3 = m_a1;
    m_a2 = static_cast<float>(2.0 * m_a1);

    const double cot = m_cot;
    const double a1 = m_a1;
    m_b1 = static_cast<float>(2.0 * (1.0 - cot * cot) * a1);
    m_b2 = static_cast<float>((cot * cot + (1.0 - r * cot)) * a1);
}

void Module::SetLengths() {
    if (m_mode == 1) std::memcpy(m_len, kLengthsA, sizeof m_len);
    if (m_mode == 2) std::memcpy(m_len, kLengthsB, sizeof m_len);
}

// real-time: no allocation, parameters once per call. A call that idles
// throughout leaves the network as it was.
void Module::ProcessReverb(int32_t bufferOffset, int32_t sampleFrames) {
    const int64_t room = static_cast<int64_t>(BlockSize()) - bufferOffset;
    if (sampleFrames <= 0 || bufferOffset < 0 || sampleFrames > room) return;
    if (!m_input || !m_size || !m_damp || !m_output) return;

    SetLengths();
    const int32_t first =
        FillIdle(m_input + bufferOffset, m_output + bufferOffset, 0, sampleFrames, m_held);
    if (first == sampleFrames) return;
    if (kHasAvx2) {
        RunNetworkAvx2(bufferOffset, first, sampleFrames);
    } else {
        RunNetwork(bufferOffset, first, sampleFrames);
    }
}

void Module::RunNetwork(int32_t bufferOffset, int32_t n, int32_t sampleFrames) {
    NetworkBody(bufferOffset, n, sampleFrames);
}

__attribute__((target("avx2"))) void Module::RunNetworkAvx2(int32_t bufferOffset, int32_t n,
                                                            int32_t sampleFrames) {
    NetworkBody(bufferOffset, n, sampleFrames);
}

// real-time: from the first sample that sounds (n), sounding stretches run
// through the network in chunks and idle ones are filled. Positions and
// filter state live in locals for the call.
inline __attribute__((always_inline)) void Module::NetworkBody(int32_t bufferOffset, int32_t n,
                                                               int32_t sampleFrames) {
    // Gain and coefficients serve processed samples only; a call that idles
    // throughout needs neither, and the next call makes them anew.
    const double gain = GainFor(m_size[bufferOffset]);
    SetLowpass(m_damp[bufferOffset]);
    const float* const in = m_input + bufferOffset;
    float* const out = m_output + bufferOffset;
    int32_t pos[kLines];
    for (int k = 0; k < kLines; ++k) pos[k] = m_pos[k];
    const double a1 = m_a1, a2 = m_a2, a3 = m_a3, b1 = m_b1, b2 = m_b2;
    float x1 = m_x1, x2 = m_x2, y1 = m_y1, y2 = m_y2;
    float filterIn = m_filterIn;
    float held = m_held;
    const double guard = kDenormalGuard;
    double x[kChunk];
    double acc[kChunk + 1];

    while (n < sampleFrames) {
        const int32_t count = SoundingEnd(in, out, n, std::min(sampleFrames, n + kChunk)) - n;

        for (int32_t j = 0; j < count; ++j) x[j] = CombInput(in[n + j]);
        pos[7] = CombPass<true>(m_lines[7], pos[7], m_len[7], x, acc, count, gain);
        for (int k = kLines - 2; k >= 0; --k) {
            pos[k] = CombPass<false>(m_lines[k], pos[k], m_len[k], x, acc, count, gain);
        }

        for (int32_t j = 0; j < count; ++j) {
            filterIn = static_cast<float>(acc[j + 1] * 0.1);
            const double v = filterIn;
            const float y = static_cast<float>(a3 * x2 + a1 * v + a2 * x1 - b1 * y1 - b2 * y2);
            x2 = x1;
            x1 = filterIn;
            y2 = y1;
            y1 = y;
            held = static_cast<float>((y + guard) - guard);
            out[n + j] = held;
        }
        // Idle: silent input over a silent earlier output at this buffer
        // position. The guard above maps every value it produces onto itself,
        // so an idle sample repeats m_held as it stands.
        n = FillIdle(in, out, n + count, sampleFrames, held);
    }

    for (int k = 0; k < kLines; ++k) m_pos[k] = static_cast<int16_t>(pos[k]);
    m_x1 = x1;
    m_x2 = x2;
    m_y1 = y1;
    m_y2 = y2;
    m_filterIn = filterIn;
    m_held = held;
}
