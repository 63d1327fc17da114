/*
 * Counts a plug-in's allocations by pointing the import slots of its module at forwarders. Attach
 * finds the module, and PatchImports first stores the runtime's real functions and then changes
 * the slots. From then on a call through such a slot reaches a hook, which lets Note record it and
 * passes it to the real function. Note counts only on an armed thread inside a real-time region.
 * Its records are per thread until Take turns them into text and clears them, while the function
 * pointers and the junk byte are shared by all threads.
 */
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "alloc_watch.h"
#include "qvhost.h"

namespace qvvalidate::alloc {

namespace {

using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
using FreeFn = void(__cdecl*)(void*);

// The real runtime functions behind the hooks. They stay null until PatchImports runs, so no hook
// may be called before that.
std::atomic<MallocFn> g_malloc{nullptr};
std::atomic<CallocFn> g_calloc{nullptr};
std::atomic<ReallocFn> g_realloc{nullptr};
std::atomic<FreeFn> g_free{nullptr};
std::atomic<int> g_junk{-1};

constexpr int kMaxSites = 4;
constexpr int kMaxFrames = 24;

struct RawSite {
    size_t bytes;
    int depth;
    void* frames[kMaxFrames];
};

struct ThreadState {
    bool armed;
    // Set while Note is at work, so that an allocation made during the stack walk does not enter
    // it again.
    bool busy;
    uint64_t count;
    // Entries of `site` in use, at most kMaxSites; `count` goes on rising after they are full.
    int sites;
    RawSite site[kMaxSites];
};
thread_local ThreadState t_state;

// `caller` is the plug-in's own call site, reliable even where the stack
// walk is not (frame pointers omitted).
void Note(size_t bytes, void* caller) {
    ThreadState& s = t_state;
    if (!s.armed || s.busy || qvhost::RealtimeDepth() <= 0) return;
    s.busy = true;
    ++s.count;
    if (s.sites < kMaxSites) {
        RawSite& r = s.site[s.sites++];
        r.bytes = bytes;
        r.frames[0] = caller;
        // The walk writes after the caller's own entry, so its limit is kMaxFrames - 1: at most 23
        // walked frames and the caller fill the 24 places.
        r.depth = 1 + CaptureStackBackTrace(2, kMaxFrames - 1, r.frames + 1, nullptr);
    }
    s.busy = false;
}

void* Junk(void* p, size_t bytes) {
    const int junk = g_junk.load(std::memory_order_relaxed);
    // Fills only the bytes asked for, and leaves a failed allocation as null.
    if (junk >= 0 && p != nullptr) std::memset(p, junk, bytes);
    return p;
}

void* __cdecl HookMalloc(size_t size) {
    // The return address has to be taken in the hook itself; inside Note it would point into the
    // hook and not at the plug-in.
    Note(size, __builtin_return_address(0));
    return Junk(g_malloc.load()(size), size);
}

void* __cdecl HookCalloc(size_t count, size_t size) {
    // Counted but not filled with junk, because calloc's memory must stay zeroed.
    Note(count * size, __builtin_return_address(0));
    return g_calloc.load()(count, size);
}

void* __cdecl HookRealloc(void* p, size_t size) {
    Note(size, __builtin_return_address(0));
    return g_realloc.load()(p, size);
}

void __cdecl HookFree(void* p) { g_free.load()(p); }

std::string Frame(void* address) {
    HMODULE module = nullptr;
    char text[MAX_PATH + 64];
    // Finds the module that contains the address, without adding a reference that would keep it
    // loaded. An address outside every module is shown as a bare pointer.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module) ||
        module == nullptr) {
        std::snprintf(text, sizeof text, "%p", address);
        return text;
    }
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    // A path that does not fit returns the full buffer size, so the terminator then goes into the
    // last byte.
    path[n < sizeof path ? n : sizeof path - 1] = '\0';
    const char* file = path;
    for (const char* c = path; *c; ++c) {
        if (*c == '\\' || *c == '/') file = c + 1;
    }
    // The offset from the module's base stays the same between runs, even when the module loads
    // elsewhere.
    std::snprintf(text, sizeof text, "%s+0x%lx", file,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module)));
    return text;
}

// Points every import slot of `module` that holds one of the runtime's
// allocation functions at its forwarder. Comparing slot contents rather than
// names also covers imports bound without a name table.
int PatchImports(HMODULE module) {
    struct Target {
        FARPROC real;
        void* hook;
    };
    // Room for two runtimes with four functions each, the most the loop below can add.
    Target targets[8];
    int target_count = 0;
    for (const char* runtime : {"msvcrt.dll", "ucrtbase.dll"}) {
        // Looks only for runtimes that are already loaded, and does not load one.
        HMODULE crt = GetModuleHandleA(runtime);
        if (crt == nullptr) continue;
        const struct {
            const char* name;
            void* hook;
        } wanted[] = {{"malloc", reinterpret_cast<void*>(&HookMalloc)},
                      {"calloc", reinterpret_cast<void*>(&HookCalloc)},
                      {"realloc", reinterpret_cast<void*>(&HookRealloc)},
                      {"free", reinterpret_cast<void*>(&HookFree)}};
        for (const auto& w : wanted) {
            FARPROC real = GetProcAddress(crt, w.name);
            // A function the runtime does not export simply gets no target.
            if (real == nullptr) continue;
            targets[target_count++] = {real, w.hook};
            // The real pointers are set in this loop, before a slot is changed below, so a hook
            // has its function by the time the plug-in can reach it.
            if (std::strcmp(w.name, "malloc") == 0 && g_malloc.load() == nullptr) g_malloc = reinterpret_cast<MallocFn>(reinterpret_cast<void (*)()>(real));
            if (std::strcmp(w.name, "calloc") == 0 && g_calloc.load() == nullptr) g_calloc = reinterpret_cast<CallocFn>(reinterpret_cast<void (*)()>(real));
            if (std::strcmp(w.name, "realloc") == 0 && g_realloc.load() == nullptr) g_realloc = reinterpret_cast<ReallocFn>(reinterpret_cast<void (*)()>(real));
            if (std::strcmp(w.name, "free") == 0 && g_free.load() == nullptr) g_free = reinterpret_cast<FreeFn>(reinterpret_cast<void (*)()>(real));
        }
    }
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module without an import directory has nothing to patch.
    if (dir.VirtualAddress == 0) return 0;
    int patched = 0;
    // Both tables end with a zero entry: the descriptors with a zero Name, the slots of one
    // descriptor with a zero Function.
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name != 0; ++desc) {
        for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk); slot->u1.Function != 0; ++slot) {
            for (int t = 0; t < target_count; ++t) {
                if (reinterpret_cast<FARPROC>(slot->u1.Function) != targets[t].real) continue;
                DWORD old = 0;
                // Import slots may lie in read-only pages. The page is made writable for this one
                // store and then gets its old protection back; a slot that cannot be made writable
                // stays as it was and is not counted.
                if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &old)) continue;
                slot->u1.Function = reinterpret_cast<ULONG_PTR>(targets[t].hook);
                VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, old, &old);
                ++patched;
            }
        }
    }
    // The number of slots changed. Attach takes 0 to mean that the watch would see nothing of this
    // plug-in.
    return patched;
}

}  // namespace

bool Available(std::string*) { return true; }

bool Attach(const qvhost::Plugin& plugin, std::string* why) {
    // Either entry point will do, since it only serves as an address inside the plug-in's module.
    void* entry = plugin.main_entry() != nullptr ? reinterpret_cast<void*>(plugin.main_entry())
                                                 : reinterpret_cast<void*>(plugin.make_module_entry());
    HMODULE module = nullptr;
    if (entry == nullptr ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(entry), &module)) {
        if (why != nullptr) *why = "cannot find the plug-in's module";
        return false;
    }
    // Failing here keeps a count of zero from being read as proof that the plug-in allocates
    // nothing.
    if (PatchImports(module) == 0) {
        if (why != nullptr) *why = "the plug-in imports no allocation function of msvcrt.dll or ucrtbase.dll";
        return false;
    }
    return true;
}

void Arm(bool on) { t_state.armed = on; }

Tally Take() {
    ThreadState& s = t_state;
    const bool armed = s.armed;
    // Counting stops while the records are read and cleared, and then returns to its former state,
    // so a caller need not arm the thread again.
    s.armed = false;
    Tally tally;
    tally.count = s.count;
    for (int i = 0; i < s.sites; ++i) {
        Site site;
        site.bytes = s.site[i].bytes;
        // Frame 0 is kept, because Note stored the plug-in's own call site there.
        for (int f = 0; f < s.site[i].depth; ++f) site.frames.push_back(Frame(s.site[i].frames[f]));
        tally.sites.push_back(std::move(site));
    }
    s.count = 0;
    s.sites = 0;
    s.armed = armed;
    return tally;
}

void SetJunkFill(int byte) { g_junk.store(byte); }

}  // namespace qvvalidate::alloc
