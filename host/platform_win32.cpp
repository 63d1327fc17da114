/*
 * Implements the library access of platform.h with the Win32 loader, passing the HMODULE around as
 * an opaque pointer.
 */
#include "platform.h"

#include <windows.h>

namespace qvhost::platform {

void* OpenLibrary(const std::string& path, std::string* error) {
    // No error dialogs for files that are not libraries.
    UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    SetErrorMode(old_mode);
    if (module == nullptr) {
        *error = "cannot load '" + path + "': error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* handle, const char* name) {
    // GetProcAddress looks in the export table of the given module, so no separate check for
    // dependencies is needed.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseLibrary(void* handle) {
    if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace qvhost::platform
