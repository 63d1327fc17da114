// Implements the file calls on POSIX descriptors, with a Handle holding the descriptor as an
// integer. Both openers go through one helper that turns away anything but a regular file, and
// both reads go through one loop that hides short transfers. Read, Write and the seeks share the
// descriptor's position, while ReadAt leaves it alone.
#define _FILE_OFFSET_BITS 64
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_io_faults.h"

namespace fileio {
namespace {

// Only regular files, as on Windows. O_NONBLOCK keeps a FIFO from stalling the
// caller's thread in open(); on a regular file it changes nothing.
Handle OpenRegular(const char* name, int flags) {
    int fd;
    do {
        fd = ::open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kNoFile;
    // Checking the open descriptor rather than the name means the file tested is the file
    // returned, even if the name is replaced meanwhile.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return kNoFile;
    }
    return fd;
}

}  // namespace

Handle OpenSharedRead(const char* name) { return OpenRegular(name, O_RDONLY); }

Handle CreateSharedRead(const char* name) {
    return OpenRegular(name, O_WRONLY | O_CREAT | O_TRUNC);
}

namespace {

// read() and pread() may stop short of n before the end of the file; keep
// going until it is reached. readSome(at, count, done) reads once.
template <typename ReadSome>
bool ReadFully(ReadSome readSome, void* dst, std::uint32_t n, std::uint32_t& got) {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(dst);
    // With n = 10 and a first read of 6, the next asks for 4 at bytes + 6; if that returns 0, the
    // result is true with got = 6. True alone therefore doesn't mean the buffer is full.
    while (got < n) {
        const ssize_t r = readSome(bytes + got, n - got, got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::uint32_t>(r);
    }
    return true;
}

}  // namespace

bool Read(Handle file, void* dst, std::uint32_t n, std::uint32_t& got) {
    const int fd = static_cast<int>(file);
    return ReadFully([fd](unsigned char* at, std::uint32_t count, std::uint32_t) {
        return ::read(fd, at, count);
    }, dst, n, got);
}

// pread() takes its own offset, advanced by the bytes done so far, and doesn't move the
// descriptor, so the caller's position record goes unused here.
bool ReadAt(Handle file, std::int64_t offset, std::int64_t&, void* dst, std::uint32_t n,
            std::uint32_t& got) {
    const int fd = static_cast<int>(file);
    return ReadFully([fd, offset](unsigned char* at, std::uint32_t count, std::uint32_t done) {
        return ::pread(fd, at, count, static_cast<off_t>(offset + done));
    }, dst, n, got);
}

std::uint32_t Write(Handle file, const void* src, std::uint32_t n) {
    const std::uint32_t permitted = PermittedBytes(file, n);
    std::uint32_t done = 0;
    const auto* bytes = static_cast<const unsigned char*>(src);
    while (done < permitted) {
        const ssize_t w = ::write(static_cast<int>(file), bytes + done, permitted - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            // An error has no separate signal: the caller sees just a count below n.
            break;
        }
        if (w == 0) break;
        done += static_cast<std::uint32_t>(w);
    }
    return done;
}

bool SeekTo(Handle file, std::int64_t offset) {
    return ::lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool SeekBy(Handle file, std::int64_t delta) {
    return ::lseek(static_cast<int>(file), static_cast<off_t>(delta), SEEK_CUR) >= 0;
}

std::int64_t Tell(Handle file) {
    const off_t pos = ::lseek(static_cast<int>(file), 0, SEEK_CUR);
    return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
}

void Close(Handle file) {
    if (file != kNoFile) ::close(static_cast<int>(file));
}

}  // namespace fileio
