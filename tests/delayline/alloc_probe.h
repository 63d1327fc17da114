// Watches the array allocations of the process (the plug-in's ring buffer
// among them) by replacing the global array new/delete. Works where the
// plug-in's allocator can be replaced from the executable (Linux); a .qvm
// carries its own runtime, so under wine nothing is seen.
#pragma once

#include <cstddef>
#include <vector>

namespace allocprobe {

// Starts recording array allocations of at least `minBytes`; requests of
// `failFrom` bytes or more made with std::nothrow then fail.
void Arm(size_t minBytes, size_t failFrom = static_cast<size_t>(-1));
// Stops recording and returns the sizes seen, in bytes, in order.
std::vector<size_t> Disarm();

// True when allocations inside a loaded plug-in reach this probe.
bool SeesPlugin();

}  // namespace allocprobe
