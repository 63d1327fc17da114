// The few file operations WaveFile needs, over the platform's own calls.
// Offsets are 64-bit so a recording may approach the 4 GiB limit of its size fields.
#pragma once
#include <cstdint>

namespace fileio {

// A Win32 HANDLE or a POSIX descriptor; both platforms use -1 for "none".
using Handle = std::intptr_t;
constexpr Handle kNoFile = -1;

// Opens an existing file for reading; other programs may read and write it meanwhile.
Handle OpenSharedRead(const char* name);

// Creates the file, or truncates an existing one, for writing; others may read it meanwhile.
Handle CreateSharedRead(const char* name);

// Reads up to n bytes; got receives how many arrived (fewer only at the end of the file).
// Returns false when the read call itself failed.
bool Read(Handle file, void* dst, std::uint32_t n, std::uint32_t& got);

// Read() from the given offset. stands holds where the file's own position is known
// to be (-1 when not) and is updated. POSIX reads at the offset in one call and leaves
// the position alone; Windows seeks first, but only when stands differs from offset,
// as a ReadFile given an offset costs a wine server round trip, far more than a seek.
bool ReadAt(Handle file, std::int64_t offset, std::int64_t& stands, void* dst, std::uint32_t n,
            std::uint32_t& got);

// Writes n bytes and returns how many were written (0 when the call failed).
std::uint32_t Write(Handle file, const void* src, std::uint32_t n);

bool SeekTo(Handle file, std::int64_t offset);
bool SeekBy(Handle file, std::int64_t delta);
// Current position, or -1 when it cannot be told.
std::int64_t Tell(Handle file);

void Close(Handle file);

// Test seam, not used by the product: while installed, every Write first asks the
// hook how many of its bytes may reach the file. Allowing fewer simulates a full
// disk, allowing none a failing write call.
class WriteFaults {
public:
    virtual std::uint32_t Permit(std::int64_t offset, std::uint32_t requested) = 0;

protected:
    ~WriteFaults() = default;
};

// nullptr restores normal writes.
void SetWriteFaultsForTesting(WriteFaults* faults);

}  // namespace fileio
