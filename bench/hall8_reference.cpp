#include "hall8_reference.h"

#include <cmath>

namespace hall8ref {

namespace {

inline bool Sounds(float v) { return std::fabs(v) > 0.0f; }

inline double CombInput(float x) {
    if (std::fabs(x) <= 1.0e30f) return x;
    if (!std::isfinite(x)) return 0.0;
    return x > 0.0f ? 1.0e30f : -1.0e30f;
}

float Noise(uint32_t i) {
    uint32_t h = i * 2654435761u + 0x9E3779B9u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(static_cast<int32_t>(h)) / 2147483648.0f * 0.3f;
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

}  // namespace

std::vector<float> InputBlock(int32_t frames, bool silent) {
    std::vector<float> in(static_cast<size_t>(frames), 0.0f);
    if (!silent) {
        for (int32_t i = 0; i < frames; ++i) in[i] = Noise(static_cast<uint32_t>(i)) + 0.01f;
    }
    return in;
}

Parameters ParametersFor(float size, float damp, float rate) {
    Parameters p;
    float g = static_cast<float>(size * 0.2 + 0.8);
    if (g >= 0.99) g = 0.99f;
    if (!(g >= -0.99)) g = std::isnan(g) ? 0.8f : -0.99f;
    p.gain = g;
    const float max_cutoff = static_cast<float>(static_cast<double>(rate) * 0.33333334f);
    float cutoff = static_cast<float>(damp * 0.5 * max_cutoff);
    if (!(cutoff > 100.0f)) cutoff = 100.0f;
    if (cutoff >= max_cutoff) cutoff = max_cutoff;
    const double c = 1.0 / std::tan(cutoff * 3.14159 / rate);
    const double cot = static_cast<float>(c);
    const float a1 = static_cast<float>(1.0 / (c * (c + 1.0) + 1.0));
    p.a1 = a1;
    p.a3 = a1;
    p.a2 = static_cast<float>(2.0 * a1);
    p.b1 = static_cast<float>(2.0 * (1.0 - cot * cot) * a1);
    p.b2 = static_cast<float>((cot * cot + (1.0 - cot)) * a1);
    return p;
}

__attribute__((noinline)) void FastKernel(Network& net, const float* in, float* out, int32_t frames,
                                          float size, float damp, float rate) {
    const Parameters k = ParametersFor(size, damp, rate);
    for (int i = 0; i < 8; ++i) net.len[i] = kLengths[i];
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
        const float y = static_cast<float>(k.a3 * x2 + k.a1 * v + k.a2 * x1 - k.b1 * y1 - k.b2 * y2);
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

__attribute__((noinline)) void MemberKernel(Network& net, const float* in, float* out,
                                            int32_t frames, float size, float damp, float rate) {
    const Parameters k = ParametersFor(size, damp, rate);
    for (int i = 0; i < 8; ++i) net.len[i] = kLengths[i];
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

}  // namespace hall8ref
