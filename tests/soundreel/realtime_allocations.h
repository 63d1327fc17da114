// Counts global allocations made while the host marks a real-time region.
// The replacement allocation functions live in realtime_allocations.cpp, a
// file without new-expressions: were they visible where memory is allocated,
// the compiler would inline free() next to an opaque operator new and report
// a mismatched pair.
#pragma once

namespace srtest {

long RealtimeAllocations();
void ResetRealtimeAllocations();

}  // namespace srtest
