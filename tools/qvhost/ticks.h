// A cheap count for timing many short calls: the processor's time-stamp
// counter where there is one (x86: about half what the steady clock costs
// a read), else the steady clock. The fence keeps the read after all that
// comes before it, so what was started ahead of a call is not counted in
// it. Ticks become seconds by the rate between the two over a longer span
// (TickSpan).
#pragma once

#include <chrono>
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace qvcli {

inline uint64_t Ticks() {
#if defined(__i386__) || defined(__x86_64__)
    _mm_lfence();
    return __rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// Measures the tick rate from construction to Seconds().
class TickSpan {
public:
    TickSpan() : wall_(std::chrono::steady_clock::now()), ticks_(Ticks()) {}
    // `ticks` counted within the span, in seconds (0 for an empty span).
    double Seconds(uint64_t ticks) const {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        const uint64_t span = Ticks() - ticks_;
        return span > 0 ? static_cast<double>(ticks) * wall / static_cast<double>(span) : 0.0;
    }

private:
    std::chrono::steady_clock::time_point wall_;
    uint64_t ticks_;
};

}  // namespace qvcli
