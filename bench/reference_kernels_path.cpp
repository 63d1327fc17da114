// The reference loops of one instruction-set path. Built once per path with
// its flags, QV_KERNEL_PATH naming the namespace (bench/CMakeLists.txt), so
// each build keeps symbols of its own. The loops work on raw pointers only
// and call nothing built elsewhere but ParametersFor(): an inline function
// shared with other files could be linked in from another path's build and
// run where its instructions do not. Block copies too are loops built for
// the path: the build keeps the compiler from making memcpy calls of them,
// and the C library's memcpy moves 16 bytes at a time under wine and 32 on
// Linux whatever the path.
#include <cmath>
#include <cstring>

#include "reference_kernels.h"

#ifndef QV_KERNEL_PATH
#error "QV_KERNEL_PATH names the instruction-set path this file is built for"
#endif

namespace refkernels {
namespace QV_KERNEL_PATH {
namespace {

// --- the delay --------------------------------------------------------------

inline float Recirculated(float stored, float y, double gain) {
    const double guard = static_cast<double>(1.0e-18f);
    return static_cast<float>(((static_cast<double>(y) * gain - guard) + guard) +
                              static_cast<double>(stored));
}

inline float Interpolated(float newer, float older, double fraction) {
    const double a = newer;
    const double b = older;
    return static_cast<float>(a + fraction * (b - a));
}

inline float ReadInterpolated(const float* ring, int32_t mask, int32_t w, float delay) {
    const int32_t whole = static_cast<int32_t>(delay);
    const float fraction = delay - static_cast<float>(whole);
    return Interpolated(ring[(w + whole) & mask], ring[(w + whole + 1) & mask],
                        static_cast<double>(fraction));
}

__attribute__((noinline)) void Copy(float* __restrict out, const float* __restrict in,
                                    int32_t frames) {
    for (int32_t n = 0; n < frames; ++n) out[n] = in[n];
}

__attribute__((noinline)) uint32_t ScanBoth(const float* a, const float* b, int32_t frames) {
    uint32_t bits = 0;
    for (int32_t n = 0; n < frames; ++n) {
        uint32_t x, y;
        std::memcpy(&x, a + n, sizeof x);
        std::memcpy(&y, b + n, sizeof y);
        bits |= x | y;
    }
    return bits;
}

__attribute__((noinline)) void InterpolatedLoop(Ring& ring, const float* in, float* out,
                                                int32_t frames, const float* time, float scale) {
    float* const r = ring.samples;
    const int32_t mask = ring.mask;
    int32_t write = ring.write;
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t w = write & mask;
        r[w] = in[n];
        out[n] = ReadInterpolated(r, mask, w, time[n] * scale);
        write = w - 1;
    }
    ring.write = write;
}

__attribute__((noinline)) void InterpolatedFeedbackLoop(Ring& ring, const float* in, float* out,
                                                        int32_t frames, const float* time,
                                                        float scale, double gain) {
    float* const r = ring.samples;
    const int32_t mask = ring.mask;
    int32_t write = ring.write;
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t w = write & mask;
        r[w] = in[n];
        const float y = ReadInterpolated(r, mask, w, time[n] * scale);
        out[n] = y;
        r[w] = Recirculated(r[w], y, gain);
        write = w - 1;
    }
    ring.write = write;
}

__attribute__((noinline)) void InterpolatedStreamedFeedbackLoop(Ring& ring, const float* in,
                                                                float* out, int32_t frames,
                                                                const float* time, float scale,
                                                                const float* gain) {
    float* const r = ring.samples;
    const int32_t mask = ring.mask;
    int32_t write = ring.write;
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t w = write & mask;
        r[w] = in[n];
        const float y = ReadInterpolated(r, mask, w, time[n] * scale);
        out[n] = y;
        r[w] = Recirculated(r[w], y, gain[n]);
        write = w - 1;
    }
    ring.write = write;
}

__attribute__((noinline)) void StaticSum(const float* __restrict in,
                                         const float* __restrict delayed,
                                         float* __restrict stored, float* __restrict out,
                                         int32_t frames) {
    for (int32_t n = 0; n < frames; ++n) {
        stored[n] = in[n];
        out[n] = delayed[n];
    }
}

__attribute__((noinline)) void StaticFeedbackSum(const float* __restrict in,
                                                 const float* __restrict delayed,
                                                 const float* __restrict gain,
                                                 float* __restrict stored, float* __restrict out,
                                                 int32_t frames) {
    for (int32_t n = 0; n < frames; ++n) {
        const float y = delayed[n];
        out[n] = y;
        stored[n] = Recirculated(in[n], y, gain[n]);
    }
}

// The interpolating sums in two passes, the interpolation and then the
// feedback sum: short loops that keep within the registers of every path.
inline void Interpolate(const float* __restrict history, float* __restrict out, int32_t frames,
                        double f) {
    for (int32_t n = 0; n < frames; ++n) {
        out[n] = Interpolated(history[n + 1], history[n], f);
    }
}

__attribute__((noinline)) void InterpolatedSum(const float* __restrict in,
                                               const float* __restrict history,
                                               float* __restrict stored, float* __restrict out,
                                               int32_t frames, float fraction) {
    Interpolate(history, out, frames, fraction);
    for (int32_t n = 0; n < frames; ++n) stored[n] = in[n];
}

__attribute__((noinline)) void InterpolatedFeedbackSum(const float* __restrict in,
                                                       const float* __restrict history,
                                                       float* __restrict stored,
                                                       float* __restrict out, int32_t frames,
                                                       float fraction, double gain) {
    Interpolate(history, out, frames, fraction);
    for (int32_t n = 0; n < frames; ++n) stored[n] = Recirculated(in[n], out[n], gain);
}

// `count` samples from ring position `at` on, wrapping at its end, to or
// from `block`.
inline void CopyIntoRing(float* ring, int32_t size, int32_t at, const float* block, int32_t count) {
    const int32_t first = count < size - at ? count : size - at;
    Copy(ring + at, block, first);
    Copy(ring, block + first, count - first);
}

inline void CopyOutOfRing(float* block, const float* ring, int32_t size, int32_t at,
                          int32_t count) {
    const int32_t first = count < size - at ? count : size - at;
    Copy(block, ring + at, first);
    Copy(block + first, ring, count - first);
}

__attribute__((noinline)) void RingStretches(Ring& ring, const float* in, float* out,
                                             int32_t frames, int32_t distance, int32_t extra) {
    const int32_t mask = ring.mask;
    // The block's last sample is written lowest: the write index runs down.
    const int32_t lowest = (ring.write - (frames - 1)) & mask;
    CopyIntoRing(ring.samples, mask + 1, lowest, in, frames);
    CopyOutOfRing(out, ring.samples, mask + 1, (lowest + distance) & mask, frames + extra);
    ring.write = (ring.write - frames) & mask;
}

// --- the reverb -------------------------------------------------------------

inline bool Sounds(float v) { return std::fabs(v) > 0.0f; }

inline double CombInput(float x) {
    if (std::fabs(x) <= 1.0e30f) return x;
    if (!std::isfinite(x)) return 0.0;
    return x > 0.0f ? 1.0e30f : -1.0e30f;
}

inline double Guard(float y) {
    const double tiny = 1.0e-18f;
    return (static_cast<double>(y) + tiny) - tiny;
}

inline float Step(float* line, int& pos, int len, double x, double g) {
    line[pos] = static_cast<float>((x + line[pos]) * g);
    pos = pos >= len ? 0 : pos + 1;
    return line[pos];
}

// Everything the sample loop touches lives in locals, the eight comb
// updates written out.
__attribute__((noinline)) void ReverbFast(hall8ref::Network& net, const float* in, float* out,
                                          int32_t frames, float size, float damp, float rate) {
    const hall8ref::Parameters k = hall8ref::ParametersFor(size, damp, rate);
    for (int i = 0; i < 8; ++i) net.len[i] = hall8ref::kLengths[i];
    int p0 = net.pos[0], p1 = net.pos[1], p2 = net.pos[2], p3 = net.pos[3];
    int p4 = net.pos[4], p5 = net.pos[5], p6 = net.pos[6], p7 = net.pos[7];
    const int n0 = net.len[0], n1 = net.len[1], n2 = net.len[2], n3 = net.len[3];
    const int n4 = net.len[4], n5 = net.len[5], n6 = net.len[6], n7 = net.len[7];
    float* const l = &net.lines[0][0];
    float x1 = net.x1, x2 = net.x2, y1 = net.y1, y2 = net.y2, held = net.held;
    const double g = k.gain;
    for (int32_t n = 0; n < frames; ++n) {
        if (!Sounds(in[n]) && !Sounds(out[n])) {
            out[n] = held;
            continue;
        }
        const double x = CombInput(in[n]);
        const float t0 = Step(l + 0, p0, n0, x, g);
        const float t1 = Step(l + 1000, p1, n1, x, g);
        const float t2 = Step(l + 2000, p2, n2, x, g);
        const float t3 = Step(l + 3000, p3, n3, x, g);
        const float t4 = Step(l + 4000, p4, n4, x, g);
        const float t5 = Step(l + 5000, p5, n5, x, g);
        const float t6 = Step(l + 6000, p6, n6, x, g);
        const float t7 = Step(l + 7000, p7, n7, x, g);
        const double sum = static_cast<double>(t7) + t6 + t5 + t4 + t3 + t2 + t1 + t0;
        const float v = static_cast<float>(sum * 0.1);
        const float y =
            static_cast<float>(k.a3 * x2 + k.a1 * v + k.a2 * x1 - k.b1 * y1 - k.b2 * y2);
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        held = static_cast<float>(Guard(y));
        out[n] = held;
    }
    const int p[8] = {p0, p1, p2, p3, p4, p5, p6, p7};
    for (int i = 0; i < 8; ++i) net.pos[i] = static_cast<int16_t>(p[i]);
    net.x1 = x1;
    net.x2 = x2;
    net.y1 = y1;
    net.y2 = y2;
    net.held = held;
}

// Loops over the lines, state kept in the object.
__attribute__((noinline)) void ReverbStraightforward(hall8ref::Network& net, const float* in,
                                                     float* out, int32_t frames, float size,
                                                     float damp, float rate) {
    const hall8ref::Parameters k = hall8ref::ParametersFor(size, damp, rate);
    for (int i = 0; i < 8; ++i) net.len[i] = hall8ref::kLengths[i];
    for (int32_t n = 0; n < frames; ++n) {
        if (Sounds(in[n])) out[n] = in[n];
        if (Sounds(out[n])) {
            const double x = CombInput(in[n]);
            for (int i = 0; i < 8; ++i) {
                float& slot = net.lines[i][net.pos[i]];
                slot = static_cast<float>((x + slot) * k.gain);
            }
            for (int i = 0; i < 8; ++i) net.pos[i] = net.pos[i] >= net.len[i] ? 0 : net.pos[i] + 1;
            double sum = 0.0;
            for (int i = 7; i >= 0; --i) sum += net.lines[i][net.pos[i]];
            const float v = static_cast<float>(sum * 0.1);
            const float y = static_cast<float>(k.a3 * net.x2 + k.a1 * v + k.a2 * net.x1 -
                                               k.b1 * net.y1 - k.b2 * net.y2);
            net.x2 = net.x1;
            net.x1 = v;
            net.y2 = net.y1;
            net.y1 = y;
            net.held = y;
        }
        net.held = static_cast<float>(Guard(net.held));
        out[n] = net.held;
    }
}

// --- file reading -----------------------------------------------------------

__attribute__((noinline)) void Pcm16ToFloat(const int16_t* __restrict from, float* __restrict to,
                                            int32_t samples) {
    for (int32_t i = 0; i < samples; ++i) to[i] = static_cast<float>(from[i]) * (1.0f / 32768.0f);
}

// --- the file player --------------------------------------------------------

// Samples t in [0, most) whose position x + t × speed lies below `limit`.
inline int32_t SamplesBelow(double x, double speed, double limit, int32_t most) {
    if (!(x < limit)) return 0;
    const double estimate = (limit - x) / speed;
    int32_t n = estimate < most ? static_cast<int32_t>(estimate) : most;
    while (n > 0 && x + (n - 1) * speed >= limit) --n;
    while (n < most && x + n * speed < limit) ++n;
    return n;
}

// The slot after the run carried into slot 0, then the run from frame `at`
// into the slots after it; false when nothing arrived.
inline bool Refill(Player& p, int32_t at) {
    p.left[0] = p.left[kPlayerSlots - 1];
    p.right[0] = p.right[kPlayerSlots - 1];
    const int32_t n = p.read(p.file, at, p.raw, kPlayerRefillFrames);
    if (n <= 0) return false;
    const int16_t* const raw = p.raw;
    float* const left = p.left + 1;
    float* const right = p.right + 1;
    for (int32_t k = 0; k < n; ++k) {
        left[k] = static_cast<float>(raw[2 * k]) * (1.0f / 32768.0f);
        right[k] = static_cast<float>(raw[2 * k + 1]) * (1.0f / 32768.0f);
    }
    p.window_start = at;
    p.window_end = at + n;
    return true;
}

// Slot k + f, between slots k and k + 1.
inline float BetweenSlots(const float* slots, int32_t k, double f) {
    const double low = slots[k];
    return static_cast<float>(low + (static_cast<double>(slots[k + 1]) - low) * f);
}

// Both channels at window offsets d + t × speed, each interpolated in double
// precision between the slots around it: one loop, as the slots and the
// fraction are the same for both (as two loops the player is 4-10 %
// slower).
inline void InterpolateSlots(const float* __restrict slots_left,
                             const float* __restrict slots_right, float* __restrict left,
                             float* __restrict right, int32_t count, double d, double speed) {
    for (int32_t t = 0; t < count; ++t) {
        const double offset = d + t * speed;
        const int32_t k = static_cast<int32_t>(offset);
        const double f = offset - k;
        left[t] = BetweenSlots(slots_left, k, f);
        right[t] = BetweenSlots(slots_right, k, f);
    }
}

// Runs of samples that stay inside the window, each run's positions worked
// out as x + t × speed from its start: the running sum's own values wherever
// its sums are exact, as they are at the benchmark's speeds and file
// lengths, without its chain of additions.
__attribute__((noinline)) void PlainPlayer(Player& p, float* __restrict left,
                                           float* __restrict right, float* __restrict position,
                                           int32_t frames) {
    const double speed = p.speed;
    const double inverse = p.inverse;
    const float* const slots_left = p.left;
    const float* const slots_right = p.right;
    double x = p.position;
    for (int32_t j = 0; j < frames;) {
        if (!(x >= p.window_start && x < p.window_end) && !Refill(p, static_cast<int32_t>(x))) {
            // Nothing to play: silence for the rest of the block.
            for (; j < frames; ++j) {
                left[j] = 0.0f;
                right[j] = 0.0f;
                position[j] = static_cast<float>(x * inverse);
            }
            break;
        }
        // A run: samples inside the window, up to the one whose step wraps.
        const int32_t inside = SamplesBelow(x, speed, p.window_end, frames - j);
        const int32_t before_wrap = SamplesBelow(x + speed, speed, p.end, frames - j);
        const bool wraps = before_wrap < inside;
        const int32_t count = wraps ? before_wrap + 1 : inside;
        const double d = x - p.window_start;
        if (speed == 1.0 && d == static_cast<int32_t>(d)) {
            // Whole frames: each sample is a slot as it stands.
            const int32_t k = static_cast<int32_t>(d);
            for (int32_t t = 0; t < count; ++t) left[j + t] = slots_left[k + t];
            for (int32_t t = 0; t < count; ++t) right[j + t] = slots_right[k + t];
        } else {
            InterpolateSlots(slots_left, slots_right, left + j, right + j, count, d, speed);
        }
        for (int32_t t = 0; t < count; ++t) {
            position[j + t] = static_cast<float>((x + (t + 1) * speed) * inverse);
        }
        x += count * speed;
        j += count;
        if (wraps) {
            x = 0.0;
            position[j - 1] = static_cast<float>(x * inverse);
        }
    }
    p.position = x;
}

}  // namespace

extern const Kernels kKernels = {
    Copy,
    ScanBoth,
    InterpolatedLoop,
    InterpolatedFeedbackLoop,
    InterpolatedStreamedFeedbackLoop,
    StaticSum,
    StaticFeedbackSum,
    InterpolatedSum,
    InterpolatedFeedbackSum,
    RingStretches,
    ReverbFast,
    ReverbStraightforward,
    Pcm16ToFloat,
    PlainPlayer,
};

}  // namespace QV_KERNEL_PATH
}  // namespace refkernels
