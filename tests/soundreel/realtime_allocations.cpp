/*
 * Replaces the global allocation functions so that allocations made while the host's real-time
 * depth is above zero are counted. The new forms share one helper over malloc, and the delete
 * forms hand the memory back to free, so the two sides must change together. A test resets the
 * counter, runs the host and reads it.
 */
#include "realtime_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "qvhost.h"

namespace {

std::atomic<long> g_realtime_allocations{0};

void* Allocate(std::size_t size) {
    if (qvhost::RealtimeDepth() > 0) ++g_realtime_allocations;
    // malloc(0) may return null, which the throwing forms would take for failure.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace srtest {

long RealtimeAllocations() { return g_realtime_allocations.load(); }
void ResetRealtimeAllocations() { g_realtime_allocations = 0; }

}  // namespace srtest
