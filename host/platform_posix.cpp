/*
 * Implements the library access of platform.h with the dl functions, and accepts a symbol only
 * when the object that defines it is the library that was opened.
 */
#include "platform.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace qvhost::platform {

void* OpenLibrary(const std::string& path, std::string* error) {
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps one plug-in's exports from satisfying another's lookups.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *error = "cannot load '" + path + "': " + (why != nullptr ? why : "unknown error");
    }
    return handle;
}

void* FindSymbol(void* handle, const char* name) {
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) return nullptr;
    // dlsym also searches the library's dependencies; only the file's own
    // export counts as a plug-in entry.
    link_map* map = nullptr;
    Dl_info info{};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return nullptr;
    if (std::strcmp(info.dli_fname, map->l_name) != 0) return nullptr;
    return symbol;
}

void CloseLibrary(void* handle) {
    if (handle != nullptr) dlclose(handle);
}

}  // namespace qvhost::platform
