// What the command line needs from the operating system, one implementation
// file per platform.
#pragma once

#include <cstdint>
#include <string>

namespace qvcli::platform {

// The suffix of this platform's plug-in files: ".so" or ".qvm".
extern const char* const kPluginSuffix;

// Full path of the running executable; empty when it cannot be told.
std::string ExecutablePath();

// This process's id, for names no other process uses at the same time.
unsigned long ProcessId();

// Whether standard error is a terminal (a progress bar makes sense there).
bool StderrIsTerminal();

// Renames `from` to `to`, replacing a file already there. False with *why
// set on failure.
bool RenameReplacing(const std::string& from, const std::string& to, std::string* why);

// Code at `address` as an offset into the library holding it
// ("delayline.so+0x1a40"); empty when no loaded library holds it.
std::string LibraryOffset(intptr_t address);

}  // namespace qvcli::platform
