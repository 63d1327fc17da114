// No allocation inside process calls. The test executable replaces the
// global allocation functions, which the Linux plug-in shares; the
// statically linked .qvm has its own, so this suite is built for Linux only.
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "hall8_support.h"
#include "qvhost.h"

namespace {

std::atomic<long> g_realtime_allocations{0};

void* Allocate(std::size_t size) {
    if (qvhost::RealtimeDepth() > 0) ++g_realtime_allocations;
    return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so the compiler does not pair a replaced new with free.
__attribute__((noinline)) void Release(void* p) { std::free(p); }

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
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace hall8 {
namespace {

TEST(Hall8Realtime, ProcessCallsAllocateNothing) {
    Signals s;
    s.input = [](uint32_t c) { return c % 5000 < 2500 ? 0.1f : 0.0f; };
    s.size = [](uint32_t c) { return (c % 7000) * 1e-4f; };
    s.damp = [](uint32_t c) { return (c % 3000) * 3e-4f; };
    auto instance = MakeInstance(s);
    ASSERT_TRUE(instance);
    instance->Schedule(qvhost::PinChange::Value(4000, kMode, qvhost::PinValue::Choice(kModeB)));
    instance->Schedule(qvhost::PinChange::Value(9000, kMode, qvhost::PinValue::Choice(kModeA)));
    g_realtime_allocations = 0;
    instance->RunFor(20000);
    EXPECT_EQ(g_realtime_allocations.load(), 0);
    EXPECT_GT(instance->process_call_count(), 300u);
}

TEST(Hall8Realtime, CounterSeesAnAllocationInARealtimeRegion) {
    g_realtime_allocations = 0;
    {
        qvhost::RealtimeScope realtime;
        std::vector<int> allocated(8, 1);
        ASSERT_EQ(allocated.size(), 8u);
    }
    EXPECT_EQ(g_realtime_allocations.load(), 1);
}

}  // namespace
}  // namespace hall8
