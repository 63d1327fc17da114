/*
 * Reads, restores and describes the floating-point control state, and hooks into the host to
 * compare it around real-time regions. The hook stores the state on entry and checks it on exit,
 * all in thread-local data, so threads need no lock and do not see each other's changes. Install()
 * has to run before the regions to be watched; Changed(), First() and Reset() must be called on
 * the thread whose calls are in question.
 */
#include "fp_state.h"

#include <cfenv>
#include <cstdio>

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#include <xmmintrin.h>
#define QV_X86 1
#endif

#include "qvhost.h"

namespace qvvalidate {

namespace {

constexpr uint32_t kSseFlags = 0x3F;  // exception status bits of MXCSR

// `entered` is overwritten at every entry, while `before` and `after` keep the first change until
// Reset().
struct ThreadWatch {
    FpState entered;
    bool changed;
    FpState before;
    FpState after;
};
// Thread storage starts zeroed, so `changed` is false without an initialiser.
thread_local ThreadWatch t_watch;

void Hook(bool entering) {
    // Runs inside the host's call path: no allocation, no output.
    const FpState now = CurrentFpState();
    if (entering) {
        t_watch.entered = now;
        return;
    }
    if (now != t_watch.entered) {
        if (!t_watch.changed) {
            t_watch.changed = true;
            t_watch.before = t_watch.entered;
            t_watch.after = now;
        }
        // Done for every change, not just the recorded one.
        RestoreFpState(t_watch.entered);
    }
}

}  // namespace

FpState CurrentFpState() {
    FpState s;
#ifdef QV_X86
    s.sse = _mm_getcsr() & ~kSseFlags;
    uint16_t cw = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    s.x87 = cw;
#endif
    s.rounding = std::fegetround();
    return s;
}

void RestoreFpState(const FpState& state) {
#ifdef QV_X86
    // A saved state has no status flags, so the current ones are merged back in. With MXCSR at
    // 0x7FA1 and 0x1F80 saved, the result is 0x1FA1: the old rounding returns and flags 0x21
    // survive.
    _mm_setcsr((_mm_getcsr() & kSseFlags) | state.sse);
    uint16_t cw = state.x87;
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
#endif
    std::fesetround(state.rounding);
}

std::string Describe(const FpState& state) {
    char text[96];
    std::snprintf(text, sizeof text, "MXCSR control 0x%04X, x87 control word 0x%04X, rounding %d",
                  static_cast<unsigned>(state.sse), static_cast<unsigned>(state.x87), state.rounding);
    return text;
}

void FpWatch::Install() { qvhost::SetRealtimeHook(&Hook); }
bool FpWatch::Changed() { return t_watch.changed; }

std::string FpWatch::First() {
    if (!t_watch.changed) return std::string();
    return Describe(t_watch.before) + " became " + Describe(t_watch.after);
}

// Clearing the flag is enough: First() does not read the old pair without it, and the next change
// overwrites both.
void FpWatch::Reset() { t_watch.changed = false; }

}  // namespace qvvalidate
