// Shared-library access, one implementation file per platform.
#pragma once

#include <string>

namespace qvhost::platform {

// Opens the library by the name given; null and *error on failure.
void* OpenLibrary(const std::string& path, std::string* error);
// The library's own export `name` (never one found in another module).
void* FindSymbol(void* handle, const char* name);
void CloseLibrary(void* handle);

}  // namespace qvhost::platform
