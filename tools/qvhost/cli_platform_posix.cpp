/*
 * Implements the platform functions with POSIX calls, dladdr and the /proc file system, reporting
 * failure by an empty string or false rather than by exceptions of its own.
 */
#include "cli_platform.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qvcli::platform {

// A namespace-scope const is local to its file by default; the extern declaration in the header
// makes it visible to others.
const char* const kPluginSuffix = ".so";

std::string ExecutablePath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool RenameReplacing(const std::string& from, const std::string& to, std::string* why) {
    // rename() replaces an existing file in one step, but only within one file system.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    *why = std::strerror(errno);
    return false;
}

std::string LibraryOffset(intptr_t address) {
    Dl_info info{};
    // dladdr returns 0 on failure. With a load base of 0x7f0000000000, address 0x7f0000001a40
    // gives "+0x1a40".
    if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) return "";
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%" PRIxPTR,
                  static_cast<uintptr_t>(address - reinterpret_cast<intptr_t>(info.dli_fbase)));
    return std::filesystem::path(info.dli_fname).filename().string() + offset;
}

}  // namespace qvcli::platform
