// Sees memory allocations made by plug-in code inside the host's real-time
// regions (process calls and event deliveries, qvhost::RealtimeDepth() > 0)
// on the calling thread, with where they were made.
//
// Linux: malloc, calloc, realloc and the aligned forms are replaced in the
// executable (a plug-in library resolves them there) and forward to glibc.
// Windows: the plug-in DLL's import slots for the C runtime's malloc, calloc
// and realloc are pointed at counting forwarders. Sanitizer builds replace
// the allocator themselves, so there the watch is unavailable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvhost {
class Plugin;
}

namespace qvvalidate::alloc {

struct Site {
    uint64_t bytes = 0;
    std::vector<std::string> frames;  // innermost first: "module+0xoffset [symbol]"
};

struct Tally {
    uint64_t count = 0;
    std::vector<Site> sites;  // the first few of `count`
};

// False (and why) when this build cannot see a plug-in's allocations.
bool Available(std::string* why);
// Readies the watch for allocations made by `plugin` (primes the unwinder,
// patches imports). Call before the first armed region.
bool Attach(const qvhost::Plugin& plugin, std::string* why);
// Starts or stops counting on this thread.
void Arm(bool on);
// The allocations counted on this thread since the last Take.
Tally Take();
// -1: off. Otherwise every block handed out by malloc (not calloc) is first
// filled with this byte, so that reading memory that was never written
// shows up as a difference between two runs.
void SetJunkFill(int byte);

}  // namespace qvvalidate::alloc
