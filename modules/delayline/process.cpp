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
// read or write position would wrap past buffer element 0.
//
// Pin buffers are distinct host buffers; the ring buffer is the module's own.
#include <emmintrin.h>

#include <algorithm>

#include "Module.h"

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

// --- feedback policies: per sample and per span ---------------------------

struct NoFeedback {
    NoFeedback From(int32_t) const { return *this; }
    void operator()(float*, float, int32_t) const {}
    void Store(float* __restrict slot, const float* __restrict in, const float* __restrict, int32_t,
               int32_t length) const {
        for (int32_t j = 0; j < length; ++j) slot[-j] = in[j];
    }
};

struct FixedGain {
    double gain;
    FixedGain From(int32_t) const { return *this; }
    void operator()(float* slot, float y, int32_t) const { *slot = Recirculate(*slot, y, gain); }
    void Store(float* __restrict slot, const float* __restrict in, const float* __restrict y,
               int32_t, int32_t length) const {
        const double g = gain;
        for (int32_t j = 0; j < length; ++j) slot[-j] = Recirculate(in[j], y[j], g);
    }
};

struct StreamedGain {
    const float* gain;                                         // per sample of the call
    StreamedGain From(int32_t n) const { return {gain + n}; }  // sample n on
    void operator()(float* slot, float y, int32_t n) const {
        *slot = Recirculate(*slot, y, gain[n]);
    }
    void Store(float* __restrict slot, const float* __restrict in, const float* __restrict y,
               int32_t n, int32_t length) const {
        const float* __restrict g = gain + n;
        for (int32_t j = 0; j < length; ++j) slot[-j] = Recirculate(in[j], y[j], g[j]);
    }
};

// --- reads, per sample ------------------------------------------------------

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

// Delays of a chunk of samples, split ahead of the ring loop.
struct ChunkRead {
    const int32_t* whole;
    const float* fraction;
    float operator()(const float* buffer, int32_t mask, int32_t w, int32_t n) const {
        return Interpolate(buffer[(w + whole[n]) & mask], buffer[(w + whole[n] + 1) & mask],
                           fraction[n]);
    }
};

// Four at a time, then one by one: minps answers its second operand for a
// NaN first operand, so NaN meets the limit exactly as in SplitDelay.
inline __attribute__((always_inline)) void SplitDelays(const float* time, float scale,
                                                       int32_t* whole, float* fraction,
                                                       int32_t count) {
    const __m128 factor = _mm_set1_ps(scale);
    const __m128 high = _mm_set1_ps(kDelayLimit);
    const __m128 low = _mm_set1_ps(-kDelayLimit);
    int32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m128 x = _mm_mul_ps(_mm_loadu_ps(time + j), factor);
        const __m128 clamped = _mm_max_ps(_mm_min_ps(x, high), low);
        const __m128i truncated = _mm_cvttps_epi32(clamped);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(whole + j), truncated);
        _mm_storeu_ps(fraction + j, _mm_sub_ps(clamped, _mm_cvtepi32_ps(truncated)));
    }
    for (; j < count; ++j) {
        const Delay delay = SplitDelay(time[j] * scale);
        whole[j] = delay.whole;
        fraction[j] = delay.fraction;
    }
}

// real-time: the per-sample order itself.
template <class Read, class Feedback>
inline __attribute__((always_inline)) void RunPerSample(const Ring& ring, int32_t& writeIndex,
                                                        const float* in, float* out, int32_t frames,
                                                        const Read& read,
                                                        const Feedback& feedback) {
    float* const buffer = ring.buffer;
    const int32_t mask = ring.mask;
    int32_t index = writeIndex;
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t w = index & mask;
        buffer[w] = in[n];
        const float y = read(buffer, mask, w, n);
        out[n] = y;
        feedback(buffer + w, y, n);
        index = w - 1;
    }
    writeIndex = index;
}

// --- reads, per span: element j belongs to sample j of the span ------------

inline __attribute__((always_inline)) void ReadDescending(float* __restrict out,
                                                          const float* __restrict from,
                                                          int32_t length) {
    for (int32_t j = 0; j < length; ++j) out[j] = from[-j];
}

inline __attribute__((always_inline)) void InterpolateDescending(float* __restrict out,
                                                                 const float* __restrict newer,
                                                                 const float* __restrict older,
                                                                 float fraction, int32_t length) {
    const double f = fraction;
    for (int32_t j = 0; j < length; ++j) {
        const double a = newer[-j];
        out[j] = static_cast<float>(a + f * (static_cast<double>(older[-j]) - a));
    }
}

// real-time: a whole-sample delay, `age` masked.
template <class Feedback>
inline __attribute__((always_inline)) void StaticBody(const Ring& ring, int32_t& writeIndex,
                                                      const float* in, float* out, int32_t frames,
                                                      int32_t age, const Feedback& feedback) {
    if (age != 0 && age < kShortestSpan) {
        RunPerSample(ring, writeIndex, in, out, frames, WholeRead{age}, feedback);
        return;
    }
    const int32_t start = writeIndex;
    for (int32_t n = 0; n < frames;) {
        const int32_t w = (start - n) & ring.mask;
        int32_t length = std::min(frames - n, w + 1);
        if (age == 0) {
            std::copy(in + n, in + n + length, out + n);
        } else {
            const int32_t r = (w + age) & ring.mask;
            length = std::min({length, age, r + 1});
            ReadDescending(out + n, ring.buffer + r, length);
        }
        feedback.Store(ring.buffer + w, in + n, out + n, n, length);
        n += length;
    }
    writeIndex = (start - frames) & ring.mask;  // as the per-sample order leaves it, masked
}

// real-time: an interpolated delay that holds for the call.
template <class Feedback>
inline __attribute__((always_inline)) void InterpolatedBody(const Ring& ring, int32_t& writeIndex,
                                                            const float* in, float* out,
                                                            int32_t frames, Delay delay,
                                                            const Feedback& feedback) {
    const int32_t newerAge = delay.whole & ring.mask;
    const int32_t olderAge = (delay.whole + 1) & ring.mask;
    if (std::min(newerAge, olderAge) < kShortestSpan) {
        RunPerSample(ring, writeIndex, in, out, frames, FixedRead{delay}, feedback);
        return;
    }
    const int32_t start = writeIndex;
    for (int32_t n = 0; n < frames;) {
        const int32_t w = (start - n) & ring.mask;
        const int32_t newer = (w + newerAge) & ring.mask;
        const int32_t older = (w + olderAge) & ring.mask;
        const int32_t length =
            std::min({frames - n, w + 1, newerAge, olderAge, newer + 1, older + 1});
        InterpolateDescending(out + n, ring.buffer + newer, ring.buffer + older, delay.fraction,
                              length);
        feedback.Store(ring.buffer + w, in + n, out + n, n, length);
        n += length;
    }
    writeIndex = (start - frames) & ring.mask;  // as the per-sample order leaves it, masked
}

// Chunks short enough for the stack, long enough to amortise the split.
constexpr int32_t kChunk = 256;

// real-time: a delay that moves per sample; the split runs vectorised per
// chunk, the ring loop per sample.
template <class Feedback>
inline __attribute__((always_inline)) void ModulatedBody(const Ring& ring, int32_t& writeIndex,
                                                         const float* in, float* out,
                                                         int32_t frames, const float* time,
                                                         float scale, const Feedback& feedback) {
    int32_t whole[kChunk];
    float fraction[kChunk];
    for (int32_t n = 0; n < frames; n += kChunk) {
        const int32_t count = std::min(kChunk, frames - n);
        SplitDelays(time + n, scale, whole, fraction, count);
        RunPerSample(ring, writeIndex, in + n, out + n, count, ChunkRead{whole, fraction},
                     feedback.From(n));
    }
}

// Every loop above, built a second time for AVX2: the same operations in the
// same order, so the results are bit-identical; taken where the processor
// has it, decided once per call.
#ifdef QV_DELAYLINE_BASELINE_ONLY
const bool kHasAvx2 = false;
#else
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

template <class Feedback>
__attribute__((target("avx2"))) void StaticAvx2(const Ring& ring, int32_t& writeIndex,
                                                const float* in, float* out, int32_t frames,
                                                int32_t age, const Feedback& feedback) {
    StaticBody(ring, writeIndex, in, out, frames, age, feedback);
}

template <class Feedback>
__attribute__((target("avx2"))) void InterpolatedAvx2(const Ring& ring, int32_t& writeIndex,
                                                      const float* in, float* out, int32_t frames,
                                                      Delay delay, const Feedback& feedback) {
    InterpolatedBody(ring, writeIndex, in, out, frames, delay, feedback);
}

template <class Feedback>
__attribute__((target("avx2"))) void ModulatedAvx2(const Ring& ring, int32_t& writeIndex,
                                                   const float* in, float* out, int32_t frames,
                                                   const float* time, float scale,
                                                   const Feedback& feedback) {
    ModulatedBody(ring, writeIndex, in, out, frames, time, scale, feedback);
}

template <class Feedback>
void RunStatic(const Ring& ring, int32_t& writeIndex, const float* in, float* out, int32_t frames,
               int32_t age, const Feedback& feedback) {
    if (kHasAvx2) {
        StaticAvx2(ring, writeIndex, in, out, frames, age, feedback);
    } else {
        StaticBody(ring, writeIndex, in, out, frames, age, feedback);
    }
}

template <class Feedback>
void RunInterpolated(const Ring& ring, int32_t& writeIndex, const float* in, float* out,
                     int32_t frames, Delay delay, const Feedback& feedback) {
    if (kHasAvx2) {
        InterpolatedAvx2(ring, writeIndex, in, out, frames, delay, feedback);
    } else {
        InterpolatedBody(ring, writeIndex, in, out, frames, delay, feedback);
    }
}

template <class Feedback>
void RunModulated(const Ring& ring, int32_t& writeIndex, const float* in, float* out,
                  int32_t frames, const float* time, float scale, const Feedback& feedback) {
    if (kHasAvx2) {
        ModulatedAvx2(ring, writeIndex, in, out, frames, time, scale, feedback);
    } else {
        ModulatedBody(ring, writeIndex, in, out, frames, time, scale, feedback);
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
