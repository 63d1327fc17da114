// The transport, the pitch law, the streaming window and the silence watch.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "Module.h"
#include "WaveFile.h"
#include "isa.h"

namespace {

// Pitch table resolution: entries per sample unit (10 V).
constexpr double kPitchStepsPerUnit = 256.0;
constexpr int kLastPitchSegment = Module::kPitchEntries - 2;

// Control values beyond ±100 kV (and NaN, read as 0 V) would only ever name
// positions far outside any file; bounding them keeps positions finite.
constexpr float kControlLimit = 1.0e4f;

inline float BoundedControl(float v) {
    if (!(v == v)) return 0.0f;
    if (v > kControlLimit) return kControlLimit;
    if (v < -kControlLimit) return -kControlLimit;
    return v;
}

// Steady runs take AVX2 loops where the processor has it, decided once.
const bool kHasAvx2 = qv::UseAvx2();

// The first sample in [i, until) whose bits differ from `held`, or `until`.
// A bitwise repeat behaves exactly like the sample before it. The scan
// compares sixteen samples per step and narrows down only at a change.
int32_t FirstChangeFrom(const float* in, std::uint32_t held, int32_t i, int32_t until) {
    const __m128i heldBits = _mm_set1_epi32(static_cast<int>(held));
    const auto sameAt = [&](int32_t at) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)), heldBits);
    };
    while (i + 16 <= until &&
           _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(sameAt(i), sameAt(i + 4)),
                                           _mm_and_si128(sameAt(i + 8), sameAt(i + 12)))) == 0xFFFF) {
        i += 16;
    }
    for (; i + 4 <= until; i += 4) {
        const int differing = _mm_movemask_epi8(sameAt(i)) ^ 0xFFFF;
        if (differing != 0) return i + __builtin_ctz(static_cast<unsigned>(differing)) / 4;
    }
    for (; i < until; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, in + i, sizeof bits);
        if (bits != held) return i;
    }
    return until;
}

// FirstChangeFrom() after skipping 32 repeats per step.
__attribute__((target("avx2"))) int32_t FirstChangeAvx2(const float* in, std::uint32_t held,
                                                       int32_t i, int32_t until) {
    const __m256i heldBits = _mm256_set1_epi32(static_cast<int>(held));
    const auto sameAt = [in, heldBits](int32_t at) __attribute__((target("avx2"))) {
        return _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at)), heldBits);
    };
    while (i + 32 <= until &&
           _mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(sameAt(i), sameAt(i + 8)),
                                                 _mm256_and_si256(sameAt(i + 16), sameAt(i + 24)))) == -1) {
        i += 32;
    }
    return FirstChangeFrom(in, held, i, until);
}

// The first sample after `from` at which any of the inputs no longer
// repeats its value, or `until`.
int32_t RepeatsUntil(const float* const* inputs, int count, int32_t from, int32_t until) {
    for (int p = 0; p < count && until > from + 1; ++p) {
        std::uint32_t held;
        std::memcpy(&held, inputs[p] + from, sizeof held);
        until = kHasAvx2 ? FirstChangeAvx2(inputs[p], held, from + 1, until)
                         : FirstChangeFrom(inputs[p], held, from + 1, until);
    }
    return until;
}

// Below 2^24 frame numbers are exact floats and their products with the
// float reciprocal exact doubles, so one float multiply rounds each
// product just as the double multiply and the conversion to float do.
constexpr double kExactFloatFrames = 16777216.0;

// out[t] = float((first + t) × inverse): the position output of a run at
// speed 1.0 from a whole-numbered position, four at a time in SSE2.
void WritePositions(float* out, double first, float inverse, int32_t count) {
    int32_t t = 0;
    if (first + count <= kExactFloatFrames) {
        const __m128 scale = _mm_set1_ps(inverse);
        const __m128 four = _mm_set1_ps(4.0f);
        __m128 frames = _mm_add_ps(_mm_set1_ps(static_cast<float>(first)), _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f));
        for (; t + 4 <= count; t += 4) {
            _mm_storeu_ps(out + t, _mm_mul_ps(frames, scale));
            frames = _mm_add_ps(frames, four);
        }
    } else {
        const __m128d scale = _mm_set1_pd(inverse);
        const __m128d four = _mm_set1_pd(4.0);
        __m128d low = _mm_set_pd(first + 1.0, first);
        __m128d high = _mm_set_pd(first + 3.0, first + 2.0);
        for (; t + 4 <= count; t += 4) {
            const __m128 a = _mm_cvtpd_ps(_mm_mul_pd(low, scale));
            const __m128 b = _mm_cvtpd_ps(_mm_mul_pd(high, scale));
            _mm_storeu_ps(out + t, _mm_movelh_ps(a, b));
            low = _mm_add_pd(low, four);
            high = _mm_add_pd(high, four);
        }
    }
    for (; t < count; ++t) out[t] = static_cast<float>((first + t) * static_cast<double>(inverse));
}

// WritePositions() eight at a time, for the frames that are exact floats.
__attribute__((target("avx2"))) void WritePositionsAvx2(float* out, double first, float inverse,
                                                       int32_t count) {
    if (first + count > kExactFloatFrames) return WritePositions(out, first, inverse, count);
    int32_t t = 0;
    const __m256 scale = _mm256_set1_ps(inverse);
    const __m256 eight = _mm256_set1_ps(8.0f);
    __m256 frames = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(first)),
                                  _mm256_set_ps(7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f));
    for (; t + 8 <= count; t += 8) {
        _mm256_storeu_ps(out + t, _mm256_mul_ps(frames, scale));
        frames = _mm256_add_ps(frames, eight);
    }
    for (; t < count; ++t) out[t] = static_cast<float>((first + t) * static_cast<double>(inverse));
}

inline float Interpolate(const float* slots, int k, double f) {
    const double low = slots[k];
    return static_cast<float>(low + (static_cast<double>(slots[k + 1]) - low) * f);
}

// Interpolate() for two samples at once: slots k0, k0 + 1 and k1, k1 + 1
// with fractions f = (f0, f1), the same double arithmetic in both lanes.
inline void InterpolateTwo(const float* slots, int k0, int k1, __m128d f, float* out) {
    const __m128 pair0 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(slots + k0)));
    const __m128 pair1 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(slots + k1)));
    const __m128 lowHigh = _mm_unpacklo_ps(pair0, pair1);  // k0, k1, k0 + 1, k1 + 1
    const __m128d low = _mm_cvtps_pd(lowHigh);
    const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(lowHigh, lowHigh));
    const __m128d value = _mm_add_pd(low, _mm_mul_pd(_mm_sub_pd(high, low), f));
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(value));
}

// Exponent of the lowest set bit of a finite v (v = odd × 2^result), or
// INT_MAX for zero.
int LowestBitExponent(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>(bits >> 52) & 0x7FF;
    std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0) significand |= std::uint64_t{1} << 52;
    if (significand == 0) return INT_MAX;
    return (biased != 0 ? biased : 1) - 1075 + __builtin_ctzll(significand);
}

// Exponent of the highest set bit of a finite, non-zero v.
int HighestBitExponent(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (static_cast<int>(bits >> 52) & 0x7FF) - 1023;
}

// True when every sum of the run is exact: all of `positions` and `step`
// are whole multiples of one 2^m and no position reaches 2^(53+m) (or
// `reach`). Then adding the step once per sample gives the same bits as
// adding several steps at once, so positions can be worked out abreast.
bool SumsAreExact(const double* positions, int count, double step, double reach) {
    int lowest = LowestBitExponent(step);
    for (int i = 0; i < count; ++i) lowest = std::min(lowest, LowestBitExponent(positions[i]));
    if (lowest == INT_MAX || reach == 0.0) return true;
    return HighestBitExponent(reach) < 53 + lowest;
}

// What the four-abreast loop reads and writes; all as the scalar transport
// holds them.
struct SteadyLanes {
    const float* slotsL;
    const float* slotsR;
    float* outL;
    float* outR;
    float* filePosOut;
    double windowStart;
    double low;    // positions in [low, high] play from the window
    double high;
    double bound;  // the loop's wrap bound: end forward, start in reverse
    double speed;
    double inverse;
};

// Four consecutive positions lie within 3 × 2 frames, so with the next
// slot all their slots fit into eight read from the lowest one.
constexpr double kFourAbreastSpeed = 2.0;

// Interpolate() for four positions: their slots are among the eight read
// from `slots`, `lowPick` and `highPick` choose each one's pair, f holds
// the fractions.
__attribute__((target("avx2"))) inline void InterpolateFour(const float* slots, __m256i lowPick,
                                                            __m256i highPick, __m256d f, float* out) {
    const __m256 w = _mm256_loadu_ps(slots);
    const __m256d lower = _mm256_cvtps_pd(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(w, lowPick)));
    const __m256d upper = _mm256_cvtps_pd(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(w, highPick)));
    const __m256d value = _mm256_add_pd(lower, _mm256_mul_pd(_mm256_sub_pd(upper, lower), f));
    _mm_storeu_ps(out, _mm256_cvtpd_ps(value));
}

// Whether the first `groups` groups of four from x all play: every position
// up to the last lies within [low, high] and no step after one reaches the
// wrap bound. Each position is x + n × speed, exact by SumsAreExact; the
// positions move one way only, so the last group decides.
template <bool kLoop, bool kReverse>
bool GroupsPlay(const SteadyLanes& run, double x, int32_t groups) {
    const double last = x + (4.0 * groups - 1.0) * run.speed;
    const double after = x + 4.0 * groups * run.speed;
    const bool inside = kReverse ? last >= run.low : last <= run.high;
    if (!kLoop) return inside;
    return inside && (kReverse ? after > run.bound : after < run.bound);
}

// real-time: plays samples from j in groups of four while the group stays
// inside [low, high] without a wrap, |speed| ≤ kFourAbreastSpeed and the
// sums exact (SumsAreExact). Each lane does the scalar transport's
// arithmetic for its sample. The position x at j lies within [low, high].
// Returns the first sample not played; x becomes its position.
template <bool kLoop, bool kReverse>
__attribute__((target("avx2"))) int32_t PlayFourAbreast(const SteadyLanes& run, int32_t j,
                                                       int32_t until, double& x) {
    // The count is estimated once and then settled by exact tests.
    const int32_t most = (until - j) / 4;
    const double room = kReverse ? x - run.low : run.high - x;
    const double estimate = run.speed == 0.0 ? most : (room / std::fabs(run.speed) + 1.0) / 4.0;
    int32_t groups = estimate < most ? static_cast<int32_t>(estimate) : most;
    while (groups > 0 && !GroupsPlay<kLoop, kReverse>(run, x, groups)) --groups;
    while (groups < most && GroupsPlay<kLoop, kReverse>(run, x, groups + 1)) ++groups;
    if (groups == 0) return j;

    const float* __restrict const slotsL = run.slotsL;
    const float* __restrict const slotsR = run.slotsR;
    float* __restrict const outL = run.outL;
    float* __restrict const outR = run.outR;
    float* __restrict const filePosOut = run.filePosOut;
    // The lanes follow the positions' offsets into the window; with exact
    // sums (SumsAreExact takes in the window start too) adding the steps
    // to the offsets gives the same bits as subtracting the start each time.
    const __m256d fourSteps = _mm256_set1_pd(4.0 * run.speed);
    const __m256d offsetToNext = _mm256_set1_pd(run.windowStart + run.speed);
    const __m256d scale = _mm256_set1_pd(run.inverse);
    const __m128i one = _mm_set1_epi32(1);
    const __m256d laneSteps = _mm256_mul_pd(_mm256_set_pd(3.0, 2.0, 1.0, 0.0), _mm256_set1_pd(run.speed));
    __m256d offsets = _mm256_sub_pd(_mm256_add_pd(_mm256_set1_pd(x), laneSteps), _mm256_set1_pd(run.windowStart));
    const int32_t end = j + 4 * groups;
    for (; j < end; j += 4) {
        const __m128i slots = _mm256_cvttpd_epi32(offsets);
        // The offsets are not negative, so rounding toward zero is the
        // whole slot number.
        const __m256d f = _mm256_sub_pd(offsets, _mm256_round_pd(offsets, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        const int first = kReverse ? _mm_extract_epi32(slots, 3) : _mm_cvtsi128_si32(slots);
        const __m128i lowSlots = _mm_sub_epi32(slots, _mm_set1_epi32(first));
        const __m256i lowPick = _mm256_castsi128_si256(lowSlots);
        const __m256i highPick = _mm256_castsi128_si256(_mm_add_epi32(lowSlots, one));
        InterpolateFour(slotsL + first, lowPick, highPick, f, outL + j);
        InterpolateFour(slotsR + first, lowPick, highPick, f, outR + j);
        const __m256d next = _mm256_add_pd(offsets, offsetToNext);
        _mm_storeu_ps(filePosOut + j, _mm256_cvtpd_ps(_mm256_mul_pd(next, scale)));
        offsets = _mm256_add_pd(offsets, fourSteps);
    }
    x = _mm_cvtsd_f64(_mm256_castpd256_pd128(offsets)) + run.windowStart;
    return j;
}

}  // namespace

// Speed for a Pitch value: the table interpolated, signed by direction and
// scaled by the file's rate. Values off the table (≥ 10 V, below about
// −10.04 V, NaN) keep the current speed.
float Module::SpeedFor(float pitch, bool reverse, float current) const {
    const double scaled = (static_cast<double>(pitch) + 1.0) * kPitchStepsPerUnit;
    // Checked in double first so that the float conversion stays in range.
    if (!(scaled > -2.0 && scaled < 2.0 * kPitchStepsPerUnit + 2.0)) return current;
    const float x = static_cast<float>(scaled);
    if (!(x > -1.0f)) return current;
    const int k = static_cast<int>(x);
    if (k > kLastPitchSegment) return current;
    const float f = x - static_cast<float>(k);
    const double low = m_pitchTable[k];
    double speed = low + (static_cast<double>(m_pitchTable[k + 1]) - low) * f;
    if (reverse) speed = -speed;
    return static_cast<float>(speed * m_rateRatio);
}

double Module::JumpTarget(float filePos) const {
    return static_cast<double>(BoundedControl(filePos)) * m_lastFrame;
}

void Module::CountSilentSample() {
    if (m_silentSamples < INT32_MAX) ++m_silentSamples;
}

// real-time: the in-window case; everything else goes to Refill.
inline void Module::FetchFrame(double position, float& left, float& right) {
    if (position >= m_windowStart && position < m_windowEnd) {
        const double d = position - m_windowStart;
        const int k = static_cast<int>(d);
        const double f = d - k;
        left = Interpolate(m_windowL, k, f);
        right = Interpolate(m_windowR, k, f);
        m_silentSamples = 0;
        return;
    }
    Refill(position, left, right);
}

// real-time: one read of 1023 frames per call (WaveFile seeks only where it must).
void Module::Refill(double position, float& left, float& right) {
    // Also catches NaN, so the conversions below stay within the file.
    if (!(position >= 0.0 && position < m_frameCount)) {
        left = 0.0f;
        right = 0.0f;
        CountSilentSample();
        return;
    }
    const int32_t i = static_cast<int32_t>(position);
    const double f = position - i;
    int32_t k;
    if (m_speed > 0.0f) {
        m_windowL[0] = m_windowL[kWindowSlots - 1];
        m_windowR[0] = m_windowR[kWindowSlots - 1];
        m_file->SeekFrame(i);
        const int n = m_file->ReadFrames(m_windowL + 1, m_windowR + 1, kRefillFrames);
        if (n <= 0) {
            SetLength(i);
            left = 0.0f;
            right = 0.0f;
            return;
        }
        m_windowStart = i;
        m_windowEnd = i + n;
        k = 0;
    } else {
        m_windowL[kWindowSlots - 1] = m_windowL[0];
        m_windowR[kWindowSlots - 1] = m_windowR[0];
        const int32_t s = i - (kRefillFrames - 1) > 0 ? i - (kRefillFrames - 1) : 0;
        m_windowStart = s;
        m_file->SeekFrame(s);
        const int n = m_file->ReadFrames(m_windowL, m_windowR, kRefillFrames);
        if (n <= 0) {
            // The moved start must not stretch the old window past its slots.
            if (m_windowEnd - m_windowStart > kRefillFrames) m_windowEnd = m_windowStart;
            SetLength(i);
            left = 0.0f;
            right = 0.0f;
            return;
        }
        m_windowEnd = i;
        k = i - s;
    }
    left = Interpolate(m_windowL, k, f);
    right = Interpolate(m_windowR, k, f);
    m_silentSamples = 0;
}

void Module::ProcessTriggerOnce(int32_t bufferOffset, int32_t sampleFrames) {
    RunTransport<true, false>(bufferOffset, sampleFrames);
}

void Module::ProcessTriggerLoop(int32_t bufferOffset, int32_t sampleFrames) {
    RunTransport<true, true>(bufferOffset, sampleFrames);
}

void Module::ProcessGateOnce(int32_t bufferOffset, int32_t sampleFrames) {
    RunTransport<false, false>(bufferOffset, sampleFrames);
}

void Module::ProcessGateLoop(int32_t bufferOffset, int32_t sampleFrames) {
    RunTransport<false, true>(bufferOffset, sampleFrames);
}

void Module::RunSelected(int32_t bufferOffset, int32_t sampleFrames) {
    const bool trigger = m_gateMode != 0;
    const bool loop = m_repeat != 0;
    if (trigger) {
        if (loop) {
            ProcessTriggerLoop(bufferOffset, sampleFrames);
        } else {
            ProcessTriggerOnce(bufferOffset, sampleFrames);
        }
    } else if (loop) {
        ProcessGateLoop(bufferOffset, sampleFrames);
    } else {
        ProcessGateOnce(bufferOffset, sampleFrames);
    }
}

// real-time: one selected transport call plus a per-call silence test.
void Module::ProcessSilenceWatch(int32_t bufferOffset, int32_t sampleFrames) {
    RunSelected(bufferOffset, sampleFrames);
    if (m_silentSamples <= BlockSize()) return;
    m_silentSamples = 0;
    // A host wakes a sleeping module only on a pin status event, and a
    // streaming input (a clock driving the gate) sends none when it rises
    // again; so only a patch without streaming inputs may sleep.
    if (m_inputStreaming) return;
    ReportOutputs(PS_ONE_CHANGE);
    RequestSleep();
}

// real-time: picks the loop for Direction and Rewind Mode once per call.
template <bool kTrigger, bool kLoop>
void Module::RunTransport(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0 || !m_gateIn || !m_rewindIn || !m_filePosIn || !m_startIn || !m_endIn ||
        !m_pitchIn || !m_outL || !m_outR || !m_filePosOut) {
        return;
    }
    if (!m_file) LoadFile(kTrigger);
    const bool reverse = m_direction != 0;
    const bool filePosRewind = m_rewindMode != 0;
    if (reverse) {
        if (filePosRewind) {
            Transport<kTrigger, kLoop, true, true>(bufferOffset, sampleFrames);
        } else {
            Transport<kTrigger, kLoop, true, false>(bufferOffset, sampleFrames);
        }
    } else if (filePosRewind) {
        Transport<kTrigger, kLoop, false, true>(bufferOffset, sampleFrames);
    } else {
        Transport<kTrigger, kLoop, false, false>(bufferOffset, sampleFrames);
    }
}

// real-time: plays samples [from, until) of repeating inputs while the
// position stays inside the bounds and the window, with the same arithmetic
// as the full transport, so the outputs are identical. Returns the first
// sample it did not play.
template <bool kLoop, bool kReverse>
int32_t Module::PlayRun(int32_t from, int32_t until, double& position, double start, double end,
                        double wrapTarget, float* outL, float* outR, float* filePosOut) {
    const double speed = m_speed;
    // A speed against the direction is left to the full transport.
    if (kReverse ? speed > 0.0 : speed < 0.0) return from;
    const double windowStart = m_windowStart;
    // Positions in [low, high] are inside both the bounds and the window.
    const double low = std::max(start, windowStart);
    const double high = std::min(end, std::nextafter(static_cast<double>(m_windowEnd), -INFINITY));
    const double inverse = m_lastFrameInv;
    const float* const slotsL = m_windowL;
    const float* const slotsR = m_windowR;
    // Two samples at a time need both positions in [low, high] and no wrap
    // at either of them or at the position after.
    const double pairLow = kLoop && kReverse ? std::max(low, std::nextafter(start, INFINITY)) : low;
    const double pairHigh = kLoop && !kReverse ? std::min(high, std::nextafter(end, -INFINITY)) : high;
    const __m128d windowStarts = _mm_set1_pd(windowStart);
    const __m128d scale = _mm_set1_pd(inverse);
    double x = position;
    int32_t j = from;
    const bool unitSpeed = !kReverse && speed == 1.0;
    // Four abreast where the processor has AVX2 and every position of the
    // run, wraps included, and its offset into the window are exact sums.
    const double reach = std::max(std::fabs(high), std::fabs(wrapTarget)) + 4.0 * std::fabs(speed);
    const double runStarts[] = {x, windowStart, wrapTarget};
    const bool fourAbreast = kHasAvx2 && std::fabs(speed) <= kFourAbreastSpeed &&
                             SumsAreExact(runStarts, kLoop ? 3 : 2, speed, reach);
    const SteadyLanes lanes = {slotsL, slotsR, outL, outR, filePosOut, windowStart, low, high,
                               kReverse ? start : end, speed, inverse};
    while (j < until && x >= low && x <= high) {
        const double d = x - windowStart;
        const int k = static_cast<int>(d);
        if (!(unitSpeed && d == k)) {
            if (fourAbreast && j + 4 <= until) {
                const int32_t first = j;
                j = PlayFourAbreast<kLoop, kReverse>(lanes, j, until, x);
                if (j > first) continue;
            }
            // The positions follow each other by the same additions as one
            // sample at a time; only the interpolation runs two abreast.
            const int32_t first = j;
            while (j + 1 < until) {
                const double x1 = x + speed;
                const double x2 = x1 + speed;
                if (!(x >= pairLow && x <= pairHigh && x1 >= pairLow && x1 <= pairHigh)) break;
                if (kLoop && (kReverse ? x2 <= start : x2 >= end)) break;
                const __m128d offsets = _mm_sub_pd(_mm_set_pd(x1, x), windowStarts);
                const __m128i slots = _mm_cvttpd_epi32(offsets);
                const __m128d f = _mm_sub_pd(offsets, _mm_cvtepi32_pd(slots));
                const int k0 = _mm_cvtsi128_si32(slots);
                const int k1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(slots, 1));
                InterpolateTwo(slotsL, k0, k1, f, outL + j);
                InterpolateTwo(slotsR, k0, k1, f, outR + j);
                _mm_storel_pi(reinterpret_cast<__m64*>(filePosOut + j),
                              _mm_cvtpd_ps(_mm_mul_pd(_mm_set_pd(x2, x1), scale)));
                x = x2;
                j += 2;
            }
            if (j > first) continue;
        } else {
            // Whole frames at the file's own speed: every output is a slot as
            // it stands (interpolating with 0 changes nothing). The run ends
            // before the window or bound ends and before a wrap.
            int32_t count = until - j;
            if (high - x < count - 1) count = static_cast<int32_t>(high - x) + 1;
            if (kLoop && end - 1.0 - x < count) count = std::max(0, static_cast<int32_t>(std::ceil(end - 1.0 - x)));
            if (count > 0) {
                std::memcpy(outL + j, slotsL + k, static_cast<std::size_t>(count) * sizeof(float));
                std::memcpy(outR + j, slotsR + k, static_cast<std::size_t>(count) * sizeof(float));
                if (kHasAvx2) {
                    WritePositionsAvx2(filePosOut + j, x + 1.0, m_lastFrameInv, count);
                } else {
                    WritePositions(filePosOut + j, x + 1.0, m_lastFrameInv, count);
                }
                x += count;
                j += count;
                continue;
            }
        }
        // One sample: the last of a run, or one next to a wrap or bound.
        const double f = d - k;
        outL[j] = Interpolate(slotsL, k, f);
        outR[j] = Interpolate(slotsR, k, f);
        x += speed;
        if (kLoop && (kReverse ? x <= start : x >= end)) x = wrapTarget;
        filePosOut[j] = static_cast<float>(x * inverse);
        ++j;
    }
    if (j > from) m_silentSamples = 0;
    position = x;
    return j;
}

// real-time: the per-sample transport; no allocation, no division, mode
// tests resolved at compile time.
template <bool kTrigger, bool kLoop, bool kReverse, bool kFilePosRewind>
void Module::Transport(int32_t bufferOffset, int32_t sampleFrames) {
    // Off/On play without repeat and with Full rewind stops cleanly at the
    // bound it runs past, instead of being set back onto it each sample.
    constexpr bool kStopsAtBound = !kTrigger && !kLoop && !kFilePosRewind;

    const float* const gateIn = m_gateIn + bufferOffset;
    const float* const rewindIn = m_rewindIn + bufferOffset;
    const float* const filePosIn = m_filePosIn + bufferOffset;
    const float* const startIn = m_startIn + bufferOffset;
    const float* const endIn = m_endIn + bufferOffset;
    const float* const pitchIn = m_pitchIn + bufferOffset;
    float* const outL = m_outL + bufferOffset;
    float* const outR = m_outR + bufferOffset;
    float* const filePosOut = m_filePosOut + bufferOffset;
    // Inputs that do not stream hold their value for the whole call; only
    // the streaming ones need scanning for repeats.
    const float* const inputs[kControlCount] = {gateIn, rewindIn, filePosIn, startIn, endIn, pitchIn};
    const float* streaming[kControlCount];
    int streamingCount = 0;
    for (int p = 0; p < kControlCount; ++p) {
        if (m_streamingControls & (1u << p)) streaming[streamingCount++] = inputs[p];
    }
    int32_t steadyUntil = 0;

    double position = m_position;
    float start = m_start;
    float end = m_end;
    float prevGate = m_prevGate;
    float prevRewind = m_prevRewind;
    float prevFilePos = m_prevFilePos;
    float prevPitch = m_prevPitch;
    bool triggered = m_triggered;
    bool stopped = m_stoppedAtBound;
    bool longSilence = false;

    for (int32_t j = 0; j < sampleFrames; ++j) {
        // The length can shrink inside a fetch, so it is read per sample.
        const float lastFrame = m_lastFrame;
        start = BoundedControl(startIn[j]) * lastFrame;
        if (start < 0.0f) start = 0.0f;
        end = BoundedControl(endIn[j]) * lastFrame;
        if (end > lastFrame) end = lastFrame;

        const float rewind = rewindIn[j];
        if (rewind != 0.0f && prevRewind == 0.0f) {
            if (kFilePosRewind) {
                position = JumpTarget(filePosIn[j]);
            } else {
                position = kReverse ? end : start;
            }
            if (kStopsAtBound) stopped = false;
        }
        prevRewind = rewind;

        const float gate = gateIn[j];
        if (kTrigger) {
            if (gate != 0.0f && prevGate == 0.0f) triggered = true;
            prevGate = gate;
        }
        const float filePos = filePosIn[j];
        if (kStopsAtBound && stopped && (kReverse ? position > start : position < end)) {
            stopped = false;  // a bound moved past the resting position
        }

        const bool gateOn = kTrigger ? triggered : gate > 0.0f;
        const bool playing = end >= position && start <= position && filePos == prevFilePos &&
                             gateOn && !(kStopsAtBound && stopped);
        if (playing) {
            const float pitch = pitchIn[j];
            if (pitch != prevPitch) {
                prevPitch = pitch;
                m_speed = SpeedFor(pitch, kReverse, m_speed);
            }
            FetchFrame(position, outL[j], outR[j]);
            position += m_speed;
            if (kLoop && (kReverse ? position <= start : position >= end)) {
                if (kFilePosRewind) {
                    position = JumpTarget(filePos);
                } else {
                    position = kReverse ? end : start;
                }
            }
            if (kStopsAtBound && (kReverse ? position < start : position > end)) stopped = true;
            filePosOut[j] = static_cast<float>(position * m_lastFrameInv);

            // While the inputs repeat their values nothing but the position
            // can end play, so the following samples take the short path.
            if (j + 1 == sampleFrames || stopped || lastFrame != m_lastFrame) continue;
            if (steadyUntil <= j + 1) steadyUntil = RepeatsUntil(streaming, streamingCount, j, sampleFrames);
            double wrapTarget = kReverse ? end : start;
            if (kFilePosRewind) wrapTarget = JumpTarget(filePos);
            j = PlayRun<kLoop, kReverse>(j + 1, steadyUntil, position, start, end, wrapTarget, outL,
                                         outR, filePosOut) - 1;
            if (kStopsAtBound && (kReverse ? position < start : position > end)) stopped = true;
            continue;
        } else {
            if (filePos != prevFilePos) {
                position = JumpTarget(filePos);
                prevFilePos = filePos;
                if (kStopsAtBound) stopped = false;
            }
            if (!kFilePosRewind) {
                if (start > position) position = start;
                if (end < position) position = end;  // a start beyond the end yields to it
            }
            if (kTrigger && !kLoop) triggered = false;
            outL[j] = 0.0f;
            outR[j] = 0.0f;
            CountSilentSample();
            if (m_silentSamples > m_blockSize) longSilence = true;
        }
        filePosOut[j] = static_cast<float>(position * m_lastFrameInv);
    }

    m_position = position;
    m_start = start;
    m_end = end;
    m_prevGate = prevGate;
    m_prevRewind = prevRewind;
    m_prevFilePos = prevFilePos;
    m_prevPitch = prevPitch;
    m_triggered = triggered;
    m_stoppedAtBound = stopped;
    if (longSilence) SetProcessFunction<&Module::ProcessSilenceWatch>();
}
