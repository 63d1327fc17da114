/*
 * Implements the platform functions with the Windows API and the C runtime. System errors become
 * one-line text through SystemMessage, and both path queries share ModulePath, where an empty
 * string means failure.
 */
#include "cli_platform.h"

#include <io.h>
#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>

// cmd.exe and PowerShell hand wildcards to the program: the C runtime
// expands them as a Unix shell would, so `qvhost.exe validate *.qvm` works.
extern "C" {
// The C runtime looks this variable up by name, so it needs C linkage and this exact spelling.
int _dowildcard = -1;
}

namespace qvcli::platform {

namespace {

std::string SystemMessage(DWORD code) {
    char text[512] = {};
    // Inserts are ignored because no arguments are passed for placeholders in a message.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string message(text, n);
    // System messages end in a full stop and a line break, which would split the error line:
    // "Access is denied.\r\n" becomes "Access is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

std::string ModulePath(HMODULE module) {
    char buffer[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(module, buffer, MAX_PATH);
    // A result equal to MAX_PATH means the path was cut off, so it is treated as unknown.
    return n > 0 && n < MAX_PATH ? std::string(buffer, n) : std::string();
}

}  // namespace

const char* const kPluginSuffix = ".qvm";

std::string ExecutablePath() { return ModulePath(nullptr); }

unsigned long ProcessId() { return GetCurrentProcessId(); }

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool RenameReplacing(const std::string& from, const std::string& to, std::string* why) {
    // rename() refuses an existing target on Windows.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    *why = SystemMessage(GetLastError());
    return false;
}

std::string LibraryOffset(intptr_t address) {
    HMODULE module = nullptr;
    // The lookup leaves the library's reference count alone, so there is no handle to free
    // afterwards.
    if (address == 0 || GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                           reinterpret_cast<LPCSTR>(address), &module) == 0) {
        return "";
    }
    const std::string path = ModulePath(module);
    if (path.empty()) return "";
    char offset[32];
    // A module handle is the address the library is loaded at, so the difference is the offset.
    std::snprintf(offset, sizeof offset, "+0x%" PRIxPTR,
                  static_cast<uintptr_t>(address - reinterpret_cast<intptr_t>(module)));
    return std::filesystem::path(path).filename().string() + offset;
}

}  // namespace qvcli::platform
