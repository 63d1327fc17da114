// Counts operator new calls, and those made while the host marks a
// real-time region (a process call or an event delivery). Replacing the
// global allocation functions affects the whole executable, so a suite asks
// for it by linking qv_alloc_counter; it is not part of qv_testing.
#pragma once

namespace alloccount {

// False where this executable's operator new cannot replace the plug-in's
// (win32 plug-ins link their own; the address sanitizer brings its own).
bool Available();
int Total();
int InRealtime();
void ResetRealtime();

}  // namespace alloccount
