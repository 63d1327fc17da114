/*
 * Replaces the global operator new and delete with counting wrappers over malloc and free, or,
 * where that is compiled out, supplies stubs that report zero. The array and nothrow forms lead
 * into the plain operator new, so a request is counted once.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

#include "qvhost.h"

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)

namespace {
int g_total = 0;
int g_realtime = 0;
}  // namespace

void* operator new(std::size_t size) {
    ++g_total;
    // Counted before malloc runs, so a request that then fails is included.
    if (qvhost::RealtimeDepth() > 0) ++g_realtime;
    // malloc may return null for zero bytes, which would look like exhaustion, so one byte is
    // requested instead.
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace alloccount {
bool Available() { return true; }
int Total() { return g_total; }
int InRealtime() { return g_realtime; }
void ResetRealtime() { g_realtime = 0; }
}  // namespace alloccount

#else

namespace alloccount {
bool Available() { return false; }
int Total() { return 0; }
int InRealtime() { return 0; }
void ResetRealtime() {}
}  // namespace alloccount

#endif
