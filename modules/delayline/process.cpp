// The delay's signal variants.
//
// Per-sample order, which every variant reproduces bit for bit: w = write
// index & mask; buffer[w] = input; y = read at the delay (after the store,
// so a delay of 0 returns the input); output = y; with feedback
// buffer[w] = guarded(y * g) + buffer[w]; write index = w - 1.
//
// Where the delay stays fixed for a call, the work runs in spans: while a
// read's age (its distance behind the write position) is at least the span
// length, every read of the span comes from samples stored before the span,
// so the span's reads can all be done first and its stores after, with the
// same arithmetic in the same order. Spans also end where the descending
// read or write position would wrap past buffer element 0. Where the delay
// moves, the same holds for groups of consecutive samples in vector lanes:
// each group checks its own ages against its width and takes the per-sample
// order when one is too short. Either way each vector lane does the
// per-sample arithmetic of its sample.
//
// Pin buffers are distinct host buffers; the ring buffer is the module's own.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Module.h"
#include "isa.h"

namespace {

// Added and taken away again in double precision before a feedback sum is
// stored: products far below it come back as multiples of 2^-112 (the double
// spacing near 1e-18), the smallest as exactly 0.0, so the loop never stores a
// denormal. Single-precision bits 0x219392EF.
const double kDenormalGuard = static_cast<double>(1.0e-18f);

// Delays are clamped to ±2^30 samples before the float-to-int conversion, so
// NaN, infinities and huge values convert without undefined behaviour. 2^30
// is a multiple of every buffer length, so such delays (NaN included) read
// as no delay; every delay a buffer can hold is unaffected.
constexpr float kDelayLimit = 1073741824.0f;

// Spans shorter than this cost more than the per-sample loop.
constexpr int32_t kShortestSpan = 16;

struct Delay {
    int32_t whole;   // truncated toward zero
    float fraction;  // delay - whole; negative for negative delays
};

inline Delay SplitDelay(float samples) {
    float clamped = samples < kDelayLimit ? samples : kDelayLimit;  // NaN → limit
    clamped = clamped > -kDelayLimit ? clamped : -kDelayLimit;
    const int32_t whole = static_cast<int32_t>(clamped);
    return {whole, clamped - static_cast<float>(whole)};
}

inline float Interpolate(float a, float b, float fraction) {
    const double older = b;
    const double newer = a;
    return static_cast<float>(newer + static_cast<double>(fraction) * (older - newer));
}

inline float Recirculate(float stored, float y, double gain) {
    return static_cast<float>(((static_cast<double>(y) * gain - kDenormalGuard) + kDenormalGuard) +
                              static_cast<double>(stored));
}

struct Ring {
    float* buffer;
    int32_t mask;
};

// --- feedback policies: per sample; the lane forms are in process_lanes.inc -

struct NoFeedback {
    void operator()(float*, float, int32_t) const {}
    float Stored(float in, float, int32_t) const { return in; }
};

struct FixedGain {
    double gain;
    void operator()(float* slot, float y, int32_t) const { *slot = Recirculate(*slot, y, gain); }
    float Stored(float in, float y, int32_t) const { return Recirculate(in, y, gain); }
};

struct StreamedGain {
    const float* gain;  // per sample of the call
    void operator()(float* slot, float y, int32_t n) const {
        *slot = Recirculate(*slot, y, gain[n]);
    }
    float Stored(float in, float y, int32_t n) const { return Recirculate(in, y, gain[n]); }
};

// --- reads, per sample n of the call ----------------------------------------

struct WholeRead {
    int32_t age;  // masked
    float operator()(const float* buffer, int32_t mask, int32_t w, int32_t) const {
        return buffer[(w + age) & mask];
    }
};

struct FixedRead {
    Delay delay;
    float operator()(const float* buffer, int32_t mask, int32_t w, int32_t) const {
        return Interpolate(buffer[(w + delay.whole) & mask], buffer[(w + delay.whole + 1) & mask],
                           delay.fraction);
    }
};

struct TimedRead {
    const float* time;  // per sample of the call
    float scale;
    float operator()(const float* buffer, int32_t mask, int32_t w, int32_t n) const {
        const Delay delay = SplitDelay(time[n] * scale);
        return Interpolate(buffer[(w + delay.whole) & mask], buffer[(w + delay.whole + 1) & mask],
                           delay.fraction);
    }
};

// real-time: the per-sample order itself, for samples first to end - 1.
template <class Read, class Feedback>
inline __attribute__((always_inline)) void RunPerSample(const Ring& ring, int32_t& writeIndex,
                                                        const float* in, float* out,
                                                        int32_t first, int32_t end,
                                                        const Read& read,
                                                        const Feedback& feedback) {
    float* const buffer = ring.buffer;
    const int32_t mask = ring.mask;
    int32_t index = writeIndex;
    for (int32_t n = first; n < end; ++n) {
        const int32_t w = index & mask;
        buffer[w] = in[n];
        const float y = read(buffer, mask, w, n);
        out[n] = y;
        feedback(buffer + w, y, n);
        index = w - 1;
    }
    writeIndex = index;
}

// The group loops, built for the baseline instruction set, for AVX2 and for
// AVX-512: the same operations in the same order, so the results are
// bit-identical; the widest build the processor has is taken, decided once
// per call. Each build gives its registers and the few operations that
// differ between instruction sets:
// ClampDelays(x): each lane limited as in SplitDelay; minps answers its
// second operand for a NaN first operand, so NaN meets the limit.
// LoadNeighbours(buffer, at, newer, older): lanes j of newer and older get
// buffer[at[j]] and buffer[at[j] + 1], one 64-bit load per lane; no lane may
// be the last buffer element.
// LoadReversed(from): from[kLanes - 1] down to from[0] in lanes 0 up.
// Half: half a group's lanes in double precision, one register. Widen reads
// one from memory, WidenLow and WidenHigh convert a group's halves in
// registers, Narrow joins two halves into a group and NarrowReversed joins
// them in reverse lane order, the reversal taken into the join's shuffle.
namespace baseline {
constexpr int32_t kLanes = 4;
typedef float Floats __attribute__((vector_size(16)));
typedef int32_t Ints __attribute__((vector_size(16)));
constexpr Ints kLaneIndex = {0, 1, 2, 3};
inline bool AnyLane(Ints test) { return _mm_movemask_epi8(__m128i(test)) != 0; }
inline Floats ClampDelays(Floats x) {
    return _mm_max_ps(_mm_min_ps(x, _mm_set1_ps(kDelayLimit)), _mm_set1_ps(-kDelayLimit));
}
inline __m128 LoadPairs(const float* first, const float* second) {
    return _mm_castsi128_ps(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second))));
}
inline void LoadNeighbours(const float* buffer, Ints at, Floats& newer, Floats& older) {
    const __m128 low = LoadPairs(buffer + at[0], buffer + at[1]);
    const __m128 high = LoadPairs(buffer + at[2], buffer + at[3]);
    newer = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    older = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}
inline Floats LoadReversed(const float* from) {
    const __m128 x = _mm_loadu_ps(from);
    return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3));
}
typedef __m128d Half;
inline Half Widen(const float* from) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))));
}
inline Half WidenLow(Floats x) { return _mm_cvtps_pd(x); }
inline Half WidenHigh(Floats x) { return _mm_cvtps_pd(_mm_movehl_ps(x, x)); }
inline Floats Narrow(Half low, Half high) {
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}
inline Floats NarrowReversed(Half low, Half high) {
    return _mm_shuffle_ps(_mm_cvtpd_ps(high), _mm_cvtpd_ps(low), _MM_SHUFFLE(0, 1, 0, 1));
}
#include "process_lanes.inc"
}  // namespace baseline

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
constexpr int32_t kLanes = 8;
typedef float Floats __attribute__((vector_size(32)));
typedef int32_t Ints __attribute__((vector_size(32)));
constexpr Ints kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7};
inline bool AnyLane(Ints test) { return _mm256_movemask_epi8(__m256i(test)) != 0; }
inline Floats ClampDelays(Floats x) {
    return _mm256_max_ps(_mm256_min_ps(x, _mm256_set1_ps(kDelayLimit)),
                         _mm256_set1_ps(-kDelayLimit));
}
using baseline::LoadPairs;
inline void LoadNeighbours(const float* buffer, Ints at, Floats& newer, Floats& older) {
    // Pairs 0, 1 | 4, 5 and 2, 3 | 6, 7: the in-lane shuffles then give lanes in order.
    const __m256 low = _mm256_set_m128(LoadPairs(buffer + at[4], buffer + at[5]),
                                       LoadPairs(buffer + at[0], buffer + at[1]));
    const __m256 high = _mm256_set_m128(LoadPairs(buffer + at[6], buffer + at[7]),
                                        LoadPairs(buffer + at[2], buffer + at[3]));
    newer = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    older = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}
// One load, then the 128-bit halves swapped and each reversed in place: the
// span loops are bound by their loads and stores, and with the halves
// loaded crosswise, two loads a group, they took half as long again.
inline Floats LoadReversed(const float* from) {
    const __m256 x = _mm256_loadu_ps(from);
    return _mm256_permute_ps(_mm256_permute2f128_ps(x, x, 1), _MM_SHUFFLE(0, 1, 2, 3));
}
typedef __m256d Half;
inline Half Widen(const float* from) { return _mm256_cvtps_pd(_mm_loadu_ps(from)); }
inline Half WidenLow(Floats x) { return _mm256_cvtps_pd(_mm256_castps256_ps128(x)); }
inline Half WidenHigh(Floats x) { return _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)); }
inline Floats Narrow(Half low, Half high) {
    return _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
}
// The high half's floats go to the low 128 bits, then each 128 bits reversed.
inline Floats NarrowReversed(Half low, Half high) {
    return _mm256_permute_ps(_mm256_set_m128(_mm256_cvtpd_ps(low), _mm256_cvtpd_ps(high)),
                             _MM_SHUFFLE(0, 1, 2, 3));
}
#include "process_lanes.inc"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
namespace avx512 {
constexpr int32_t kLanes = 16;
typedef float Floats __attribute__((vector_size(64)));
typedef int32_t Ints __attribute__((vector_size(64)));
constexpr Ints kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
inline bool AnyLane(Ints test) {
    return _mm512_test_epi32_mask(__m512i(test), __m512i(test)) != 0;
}
// The all-lanes mask forms: the plain ones leave GCC 12 warning about their
// undefined pass-through operand.
inline Floats ClampDelays(Floats x) {
    const __m512 below = _mm512_maskz_min_ps(0xFFFF, x, _mm512_set1_ps(kDelayLimit));
    return _mm512_maskz_max_ps(0xFFFF, below, _mm512_set1_ps(-kDelayLimit));
}
inline __m512 LoadPairs(const float* buffer, __m256i at) {
    return _mm512_castsi512_ps(
        _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), 0xFF, at, buffer, 4));
}
inline void LoadNeighbours(const float* buffer, Ints at, Floats& newer, Floats& older) {
    const __m512 low =
        LoadPairs(buffer, __m256i(__builtin_shufflevector(at, at, 0, 1, 2, 3, 4, 5, 6, 7)));
    const __m512 high =
        LoadPairs(buffer, __m256i(__builtin_shufflevector(at, at, 8, 9, 10, 11, 12, 13, 14, 15)));
    const __m512i evens =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    newer = _mm512_permutex2var_ps(low, evens, high);
    older = _mm512_permutex2var_ps(low, _mm512_add_epi32(evens, _mm512_set1_epi32(1)), high);
}
inline Floats LoadReversed(const float* from) {
    return _mm512_maskz_permutexvar_ps(
        0xFFFF, _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
        _mm512_loadu_ps(from));
}
typedef __m512d Half;
inline Half Widen(const float* from) {
    return _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(from));
}
inline Half WidenLow(Floats x) {
    return _mm512_maskz_cvtps_pd(0xFF, __builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7));
}
inline Half WidenHigh(Floats x) {
    return _mm512_maskz_cvtps_pd(0xFF,
                                 __builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15));
}
inline Floats Narrow(Half low, Half high) {
    const __m256 first = _mm512_maskz_cvtpd_ps(0xFF, low);
    const __m256 second = _mm512_maskz_cvtpd_ps(0xFF, high);
    return __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                   14, 15);
}
inline Floats NarrowReversed(Half low, Half high) {
    const __m256 first = _mm512_maskz_cvtpd_ps(0xFF, low);
    const __m256 second = _mm512_maskz_cvtpd_ps(0xFF, high);
    return __builtin_shufflevector(second, first, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10,
                                   9, 8);
}
#include "process_lanes.inc"
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const bool kHasAvx2 = qv::UseAvx2();
const bool kHasAvx512 = qv::UseAvx512();

template <class Feedback>
void RunStatic(const Ring& ring, int32_t& writeIndex, const float* in, float* out, int32_t frames,
               int32_t age, const Feedback& feedback) {
    if (kHasAvx512) {
        avx512::Static(ring, writeIndex, in, out, frames, age, feedback);
    } else if (kHasAvx2) {
        avx2::Static(ring, writeIndex, in, out, frames, age, feedback);
    } else {
        baseline::Static(ring, writeIndex, in, out, frames, age, feedback);
    }
}

template <class Feedback>
void RunInterpolated(const Ring& ring, int32_t& writeIndex, const float* in, float* out,
                     int32_t frames, Delay delay, const Feedback& feedback) {
    if (kHasAvx512) {
        avx512::Interpolated(ring, writeIndex, in, out, frames, delay, feedback);
    } else if (kHasAvx2) {
        avx2::Interpolated(ring, writeIndex, in, out, frames, delay, feedback);
    } else {
        baseline::Interpolated(ring, writeIndex, in, out, frames, delay, feedback);
    }
}

template <class Feedback>
void RunModulated(const Ring& ring, int32_t& writeIndex, const float* in, float* out,
                  int32_t frames, const float* time, float scale, const Feedback& feedback) {
    if (kHasAvx512) {
        avx512::Modulated(ring, writeIndex, in, out, frames, time, scale, feedback);
    } else if (kHasAvx2) {
        avx2::Modulated(ring, writeIndex, in, out, frames, time, scale, feedback);
    } else {
        baseline::Modulated(ring, writeIndex, in, out, frames, time, scale, feedback);
    }
}

}  // namespace

void Module::ProcessOff(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    // real-time: silence, then the sleep request once the countdown ran out.
    float* const out = m_delayOut + bufferOffset;
    std::fill(out, out + sampleFrames, 0.0f);
    m_silenceCountdown = m_silenceCountdown > sampleFrames ? m_silenceCountdown - sampleFrames : 0;
    if (m_silenceCountdown == 0) RequestSleep();
}

void Module::ProcessStatic(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    const int32_t age = SplitDelay(m_delayTime[bufferOffset] * m_timeScale).whole & m_bufferMask;
    RunStatic(Ring{m_buffer, m_bufferMask}, m_writeIndex, m_audioIn + bufferOffset,
              m_delayOut + bufferOffset, sampleFrames, age, NoFeedback{});
}

void Module::ProcessStaticFeedback(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    const int32_t age = SplitDelay(m_delayTime[bufferOffset] * m_timeScale).whole & m_bufferMask;
    RunStatic(Ring{m_buffer, m_bufferMask}, m_writeIndex, m_audioIn + bufferOffset,
              m_delayOut + bufferOffset, sampleFrames, age,
              StreamedGain{m_feedback + bufferOffset});
}

void Module::ProcessConstTime(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    RunInterpolated(Ring{m_buffer, m_bufferMask}, m_writeIndex, m_audioIn + bufferOffset,
                    m_delayOut + bufferOffset, sampleFrames,
                    SplitDelay(m_delayTimeValue * m_timeScale), NoFeedback{});
}

void Module::ProcessConstTimeFeedback(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    RunInterpolated(Ring{m_buffer, m_bufferMask}, m_writeIndex, m_audioIn + bufferOffset,
                    m_delayOut + bufferOffset, sampleFrames,
                    SplitDelay(m_delayTimeValue * m_timeScale), FixedGain{m_feedbackValue});
}

void Module::ProcessModTime(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    RunModulated(Ring{m_buffer, m_bufferMask}, m_writeIndex, m_audioIn + bufferOffset,
                 m_delayOut + bufferOffset, sampleFrames, m_delayTime + bufferOffset, m_timeScale,
                 NoFeedback{});
}

void Module::ProcessModTimeFeedback(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    RunModulated(Ring{m_buffer, m_bufferMask}, m_writeIndex, m_audioIn + bufferOffset,
                 m_delayOut + bufferOffset, sampleFrames, m_delayTime + bufferOffset, m_timeScale,
                 FixedGain{m_feedbackValue});
}

void Module::ProcessModTimeModFeedback(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    RunModulated(Ring{m_buffer, m_bufferMask}, m_writeIndex, m_audioIn + bufferOffset,
                 m_delayOut + bufferOffset, sampleFrames, m_delayTime + bufferOffset, m_timeScale,
                 StreamedGain{m_feedback + bufferOffset});
}
