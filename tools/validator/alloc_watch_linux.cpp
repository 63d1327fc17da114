/*
 * Replaces the process's allocation functions with versions that record a request and pass it on
 * to glibc. A request counts only while the calling thread is armed and inside a real-time region.
 * Note keeps raw addresses in thread-local storage, and Take later turns them into text and resets
 * the tally. Call Attach before the first armed region, then Arm, run the plug-in, and Take. The
 * junk fill is separate from this and applies to all threads.
 */
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc_watch.h"
#include "qvhost.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace qvvalidate::alloc {

namespace {

constexpr int kMaxSites = 4;
constexpr int kMaxFrames = 24;

struct RawSite {
    size_t bytes;
    int depth;
    void* frames[kMaxFrames];
};

// Zero-initialised static TLS of the executable: usable from inside malloc.
struct ThreadState {
    bool armed;
    // Set while Note is at work, so that an allocation made by backtrace itself is neither counted
    // nor recorded, and cannot recurse.
    bool busy;
    uint64_t count;
    // Entries of `site` in use, at most kMaxSites; `count` goes on rising after they are full.
    int sites;
    RawSite site[kMaxSites];
};
thread_local ThreadState t_state;
std::atomic<int> g_junk{-1};

inline void Note(size_t bytes) {
    ThreadState& s = t_state;
    if (!s.armed || s.busy || qvhost::RealtimeDepth() <= 0) return;
    s.busy = true;
    ++s.count;
    if (s.sites < kMaxSites) {
        RawSite& r = s.site[s.sites++];
        r.bytes = bytes;
        // Only addresses are stored here. Looking up names allocates, so it waits until Take.
        r.depth = backtrace(r.frames, kMaxFrames);
    }
    s.busy = false;
}

inline void* Junk(void* p, size_t bytes) {
    const int junk = g_junk.load(std::memory_order_relaxed);
    // Fills just the bytes asked for, and leaves a failed allocation as null.
    if (junk >= 0 && p != nullptr) std::memset(p, junk, bytes);
    return p;
}

std::string Frame(void* address) {
    Dl_info info{};
    char text[512];
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        std::snprintf(text, sizeof text, "%p", address);
        return text;
    }
    const char* file = std::strrchr(info.dli_fname, '/');
    file = file != nullptr ? file + 1 : info.dli_fname;
    // The offset from the module's load address stays the same from run to run, unlike the address
    // itself.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    std::string frame = text;
    std::snprintf(text, sizeof text, "%s+0x%lx", file, static_cast<unsigned long>(offset));
    frame = text;
    if (info.dli_sname != nullptr) {
        int status = 0;
        // Names that are not mangled C++ give a nonzero status and are shown as they are. The
        // buffer comes from malloc and is freed here.
        char* name = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        frame += std::string(" [") + (status == 0 && name != nullptr ? name : info.dli_sname) + "]";
        std::free(name);
    }
    return frame;
}

}  // namespace

bool Available(std::string*) { return true; }

bool Attach(const qvhost::Plugin&, std::string*) {
    // The unwinder loads itself on first use, which allocates.
    void* frames[4];
    backtrace(frames, 4);
    return true;
}

void Arm(bool on) { t_state.armed = on; }

Tally Take() {
    ThreadState& s = t_state;
    const bool armed = s.armed;
    // Building the strings below allocates through these same hooks. Counting is off meanwhile and
    // afterwards goes back to what it was.
    s.armed = false;
    Tally tally;
    tally.count = s.count;
    for (int i = 0; i < s.sites; ++i) {
        Site site;
        site.bytes = s.site[i].bytes;
        // Frame 0 is the counting hook itself.
        for (int f = 1; f < s.site[i].depth; ++f) site.frames.push_back(Frame(s.site[i].frames[f]));
        tally.sites.push_back(std::move(site));
    }
    s.count = 0;
    s.sites = 0;
    s.armed = armed;
    return tally;
}

void SetJunkFill(int byte) { g_junk.store(byte); }

}  // namespace qvvalidate::alloc

// The replacements. Plug-in libraries resolve these names in the executable.
extern "C" {

void* malloc(size_t size) {
    qvvalidate::alloc::Note(size);
    return qvvalidate::alloc::Junk(__libc_malloc(size), size);
}

void* calloc(size_t count, size_t size) {
    // Counted but never filled with junk, since calloc promises zeroed memory.
    qvvalidate::alloc::Note(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
    qvvalidate::alloc::Note(size);
    return __libc_realloc(p, size);
}

// Replaced together with the others, so that blocks go back to the allocator they came from.
void free(void* p) { __libc_free(p); }

void* memalign(size_t alignment, size_t size) {
    qvvalidate::alloc::Note(size);
    return qvvalidate::alloc::Junk(__libc_memalign(alignment, size), size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    qvvalidate::alloc::Note(size);
    return qvvalidate::alloc::Junk(__libc_memalign(alignment, size), size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    // The alignment must be a power of two and at least pointer size: 16 & 15 is 0 and passes, 24
    // & 23 is 16 and fails. Errors are returned as values, and *out is then left alone.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    qvvalidate::alloc::Note(size);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = qvvalidate::alloc::Junk(p, size);
    return 0;
}

}  // extern "C"
