// The floating-point control state (rounding, exception masks, flush and
// denormal modes) as a value that can be compared. Status flags, which
// arithmetic sets as it goes, are left out.
#pragma once

#include <cstdint>
#include <string>

namespace qvvalidate {

struct FpState {
    uint32_t sse = 0;  // MXCSR without its exception flags
    uint16_t x87 = 0;  // x87 control word
    int rounding = 0;  // fegetround(), for other processors

    bool operator==(const FpState& o) const { return sse == o.sse && x87 == o.x87 && rounding == o.rounding; }
    bool operator!=(const FpState& o) const { return !(*this == o); }
};

FpState CurrentFpState();
void RestoreFpState(const FpState& state);
std::string Describe(const FpState& state);

// Watches every real-time region of the host (process calls and event
// deliveries) on all threads: the state on leaving a region must equal the
// state on entering it. A change is recorded (first one per thread) and
// undone, so that later calls are judged on their own.
class FpWatch {
public:
    static void Install();          // sets the host's real-time hook
    static bool Changed();          // this thread saw a change since Reset
    static std::string First();     // "before → after" of the first change
    static void Reset();
};

}  // namespace qvvalidate
