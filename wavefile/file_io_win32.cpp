/*
 * Implements the same calls on Win32 handles, with synchronous ReadFile and WriteFile working at
 * the handle's own file position. A positioned read therefore moves that position, unlike on
 * POSIX, and the caller's stands value carries it from one ReadAt to the next.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "file_io_faults.h"

namespace fileio {
namespace {

HANDLE ToWin(Handle file) { return reinterpret_cast<HANDLE>(file); }

Handle FromWin(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<Handle>(h);
}

bool Move(Handle file, std::int64_t distance, DWORD method, std::int64_t* result) {
    LARGE_INTEGER d;
    d.QuadPart = distance;
    LARGE_INTEGER pos;
    if (!SetFilePointerEx(ToWin(file), d, &pos, method)) return false;
    if (result != nullptr) *result = pos.QuadPart;
    return true;
}

}  // namespace

Handle OpenSharedRead(const char* name) {
    // Sharing for writing lets this open succeed while a handle from CreateSharedRead still has
    // the file open.
    return FromWin(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
}

Handle CreateSharedRead(const char* name) {
    return FromWin(
        CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
}

bool Read(Handle file, void* dst, std::uint32_t n, std::uint32_t& got) {
    DWORD arrived = 0;
    const BOOL ok = ReadFile(ToWin(file), dst, n, &arrived, nullptr);
    got = ok ? arrived : 0;
    return ok != FALSE;
}

// A read of 20 bytes at 100 sets stands to 120, so a following ReadAt at 120 skips the seek. Read,
// Write and the seeks move the handle without updating stands, so a caller mixing them in must
// reset it. After a failure it is -1, which makes the next read at a real offset seek first.
bool ReadAt(Handle file, std::int64_t offset, std::int64_t& stands, void* dst, std::uint32_t n,
            std::uint32_t& got) {
    got = 0;
    if (stands != offset && !Move(file, offset, FILE_BEGIN, nullptr)) {
        stands = -1;
        return false;
    }
    const bool ok = Read(file, dst, n, got);
    stands = ok ? offset + got : -1;
    return ok;
}

std::uint32_t Write(Handle file, const void* src, std::uint32_t n) {
    const std::uint32_t permitted = PermittedBytes(file, n);
    if (permitted == 0) return 0;
    DWORD written = 0;
    WriteFile(ToWin(file), src, permitted, &written, nullptr);
    return written;
}

bool SeekTo(Handle file, std::int64_t offset) { return Move(file, offset, FILE_BEGIN, nullptr); }

bool SeekBy(Handle file, std::int64_t delta) { return Move(file, delta, FILE_CURRENT, nullptr); }

std::int64_t Tell(Handle file) {
    std::int64_t pos = -1;
    return Move(file, 0, FILE_CURRENT, &pos) ? pos : -1;
}

void Close(Handle file) {
    if (file != kNoFile) CloseHandle(ToWin(file));
}

}  // namespace fileio
