/*
 * Renders the expected delay output one sample at a time from a plain ring buffer. The rules
 * select the kind of read and the source of time and gain, and Pick resolves that source for the
 * current sample. The write position moves downwards, so older samples sit at higher positions,
 * wrapping at the buffer size. Feedback is added after the read, so a zero delay returns the input
 * without it.
 */
#include "delay_model.h"

#include <cmath>

namespace delaymodel {

namespace {

float Pick(Taken taken, const std::vector<float>& samples, const std::vector<float>& held, size_t n,
           size_t callStart) {
    switch (taken) {
    case Taken::kCallStart: return samples[callStart];
    case Taken::kHeld: return held[n];
    case Taken::kPerSample: return samples[n];
    case Taken::kNone: break;
    }
    return 0.0f;
}

}  // namespace

std::vector<float> Run(const Rules& rules, const Inputs& in) {
    const int64_t size = in.bufferSize;
    std::vector<float> ring(static_cast<size_t>(size), 0.0f);
    std::vector<float> out(in.audio.size());
    const double guard = static_cast<double>(1.0e-18f);
    int64_t write = 0;  // kept in [0, size): the position of the current sample
    size_t callStart = 0;
    for (size_t n = 0; n < in.audio.size(); ++n) {
        if (in.callStart[n]) callStart = n;
        ring[write] = in.audio[n];
        const float x = Pick(rules.time, in.time, in.heldTime, n, callStart) * in.scale;
        const double whole = std::trunc(static_cast<double>(x));
        const float fraction = static_cast<float>(static_cast<double>(x) - whole);
        // Position of the sample `age` samples back, for any integer age.
        auto at = [&](double age) {
            // fmod keeps the sign of the age and the sum is wrapped again afterwards, so negative
            // ages work too. With size 8 and write 2, age 3 reads position 5, while age -3 gives
            // -1, which becomes 7.
            const int64_t back = static_cast<int64_t>(std::fmod(age, static_cast<double>(size)));
            return ring[static_cast<size_t>(((write + back) % size + size) % size)];
        };
        float y;
        if (rules.read == Read::kWhole) {
            y = at(whole);
        } else {
            const double a = at(whole);
            const double b = at(whole + 1.0);
            y = static_cast<float>(a + static_cast<double>(fraction) * (b - a));
        }
        out[n] = y;
        if (rules.gain != Taken::kNone) {
            const double g = Pick(rules.gain, in.gain, in.heldGain, n, callStart);
            // Subtracting and re-adding the guard in double rounds tiny feedback away before it
            // can circulate as denormals: 1e-40 minus 1e-18 rounds to -1e-18, and adding the guard
            // back gives 0. Reordering the sum would lose this.
            ring[write] = static_cast<float>(((static_cast<double>(y) * g - guard) + guard) +
                                             static_cast<double>(ring[write]));
        }
        write = (write - 1 + size) % size;
    }
    return out;
}

}  // namespace delaymodel
