/*
 * Replaces the global array new and delete with malloc-based versions that log request sizes while
 * armed. Arm resets the count and sets the limits before it raises the flag, the operators then
 * feed Record, and Disarm lowers the flag and copies the log out. The state is shared by the whole
 * process, so recordings cannot be nested.
 */
#include "alloc_probe.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "delay_harness.h"

namespace allocprobe {
namespace {

std::atomic<bool> g_armed{false};
std::atomic<size_t> g_minBytes{0};
std::atomic<size_t> g_failFrom{static_cast<size_t>(-1)};
std::mutex g_mutex;
size_t g_sizes[64];
std::atomic<size_t> g_count{0};

void Record(size_t bytes) {
    if (!g_armed.load() || bytes < g_minBytes.load()) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    const size_t n = g_count.load();
    // Past 64 entries the size is dropped but the count goes on, which is why Disarm clamps it
    // before copying.
    if (n < 64) g_sizes[n] = bytes;
    g_count.store(n + 1);
}

// malloc(0) may return null, which the throwing operator would take for a failed allocation, so
// zero bytes become one.
void* Allocate(size_t bytes) { return std::malloc(bytes != 0 ? bytes : 1); }

}  // namespace

void Arm(size_t minBytes, size_t failFrom) {
    g_count.store(0);
    g_minBytes.store(minBytes);
    g_failFrom.store(failFrom);
    g_armed.store(true);
}

std::vector<size_t> Disarm() {
    g_armed.store(false);
    g_failFrom.store(static_cast<size_t>(-1));
    std::lock_guard<std::mutex> lock(g_mutex);
    const size_t n = g_count.load() < 64 ? g_count.load() : 64;
    return std::vector<size_t>(g_sizes, g_sizes + n);
}

bool SeesPlugin() {
    using namespace delaytest;
    Arm(1024);
    {
        Patch patch;
        Output(patch, 1);  // switched on: creates a ring buffer
    }
    return !Disarm().empty();
}

}  // namespace allocprobe

void* operator new[](size_t bytes) {
    allocprobe::Record(bytes);
    void* p = allocprobe::Allocate(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    allocprobe::Record(bytes);
    // The refusal comes after Record, so a request that is made to fail still appears in the log.
    if (allocprobe::g_armed.load() && bytes >= allocprobe::g_failFrom.load()) return nullptr;
    return allocprobe::Allocate(bytes);
}

void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
