// Real-time region marks for allocation accounting.
#include <atomic>

#include "qvhost.h"
#include "realtime.h"

namespace qvhost {

namespace {
// The depth is kept per thread while one hook serves all threads; a scope opened inside a pause
// counts up from 0 again.
thread_local int t_depth = 0;
std::atomic<RealtimeHook> g_hook{nullptr};
}  // namespace

int RealtimeDepth() { return t_depth; }

void SetRealtimeHook(RealtimeHook hook) { g_hook.store(hook); }

RealtimeScope::RealtimeScope() {
    ++t_depth;
    if (RealtimeHook hook = g_hook.load()) hook(true);
}

RealtimeScope::~RealtimeScope() {
    // Called before the decrement, so the hook still sees the depth that includes this scope, as
    // it does in the constructor.
    if (RealtimeHook hook = g_hook.load()) hook(false);
    --t_depth;
}

RealtimePause::RealtimePause() : saved_(t_depth) {
    if (saved_ > 0) {
        if (RealtimeHook hook = g_hook.load()) hook(false);
    }
    t_depth = 0;
}

RealtimePause::~RealtimePause() {
    t_depth = saved_;
    if (saved_ > 0) {
        if (RealtimeHook hook = g_hook.load()) hook(true);
    }
}

}  // namespace qvhost
