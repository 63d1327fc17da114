#include <windows.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "child_process.h"

namespace qvvalidate {

namespace {

// Quotes one argument the way the C runtime splits a command line.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') q.append(backslashes * 2 + 1, '\\');
        else q.append(backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(backslashes * 2, '\\');
    q += '"';
    return q;
}

void ReadAll(HANDLE pipe, std::string* into) {
    char chunk[8192];
    DWORD n = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) into->append(chunk, n);
}

std::string ExceptionText(DWORD code) {
    char text[64];
    std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
    std::string s = text;
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return s + " (access violation)";
    case EXCEPTION_STACK_OVERFLOW: return s + " (stack overflow)";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return s + " (integer divide by zero)";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return s + " (illegal instruction)";
    case 0xC0000409: return s + " (stack buffer overrun or abort)";
    default: return s;
    }
}

// Starts the child with `handles` as its standard input, output and error,
// and closes them here. Windows honours the handle list alone; wine ignores
// it and hands a child every inheritable handle of the parent, so the handles
// are also inheritable only inside a lock that every child's creation holds.
// Otherwise a long check's child would hold a quick sibling's pipes open, and
// the quick one would end only with it. `started` is when creation began.
bool StartWithOnly(const HANDLE (&handles)[3], const std::string& program, std::string& command,
                   PROCESS_INFORMATION* pi, std::chrono::steady_clock::time_point* started) {
    HANDLE inherited[3] = {handles[0], handles[1], handles[2]};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> buffer(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
    const bool listed = InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    bool ok = listed && UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXA si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = handles[0];
    si.StartupInfo.hStdOutput = handles[1];
    si.StartupInfo.hStdError = handles[2];
    si.lpAttributeList = attributes;
    DWORD error = 0;
    {
        static std::mutex creating;
        std::lock_guard<std::mutex> lock(creating);
        for (HANDLE h : handles) ok = ok && SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        *started = std::chrono::steady_clock::now();
        ok = ok && CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                  &si.StartupInfo, pi);
        error = GetLastError();
        for (HANDLE h : handles) CloseHandle(h);
    }
    if (listed) DeleteProcThreadAttributeList(attributes);
    SetLastError(error);
    return ok;
}

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& argv, double time_limit_seconds) {
    ChildOutcome outcome;
    // Not inheritable: only the child's own ends become so, and only while it starts.
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, nullptr, 0)) {
        outcome.failure = "cannot create pipes: error " + std::to_string(GetLastError());
        return outcome;
    }
    if (!CreatePipe(&err_read, &err_write, nullptr, 0)) {
        outcome.failure = "cannot create pipes: error " + std::to_string(GetLastError());
        CloseHandle(out_read);
        CloseHandle(out_write);
        return outcome;
    }
    HANDLE null_in =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null_in == INVALID_HANDLE_VALUE) {
        outcome.failure = "cannot open NUL: error " + std::to_string(GetLastError());
        for (HANDLE h : {out_read, out_write, err_read, err_write}) CloseHandle(h);
        return outcome;
    }

    std::string command;
    for (const std::string& a : argv) {
        if (!command.empty()) command += ' ';
        command += Quote(a);
    }
    PROCESS_INFORMATION pi{};
    std::chrono::steady_clock::time_point start;
    if (!StartWithOnly({null_in, out_write, err_write}, argv[0], command, &pi, &start)) {
        outcome.failure = "cannot start " + argv[0] + ": error " + std::to_string(GetLastError());
        CloseHandle(out_read);
        CloseHandle(err_read);
        return outcome;
    }
    outcome.started = true;
    std::thread out_reader(ReadAll, out_read, &outcome.out);
    std::thread err_reader(ReadAll, err_read, &outcome.err);

    const DWORD limit_ms = static_cast<DWORD>(time_limit_seconds * 1000.0);
    if (WaitForSingleObject(pi.hProcess, limit_ms) == WAIT_TIMEOUT) {
        outcome.timed_out = true;
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    // The check's own time: to its exit, not to when the last holder of its pipes lets go.
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    out_reader.join();
    err_reader.join();
    CloseHandle(out_read);
    CloseHandle(err_read);

    if (outcome.timed_out) {
        outcome.failure = "timed out after " + std::to_string(static_cast<int>(time_limit_seconds)) + " s";
    } else if (code >= 0xC0000000u) {
        outcome.crashed = true;
        outcome.failure = "crashed: " + ExceptionText(code);
    } else {
        outcome.exit_code = static_cast<int>(code);
    }
    return outcome;
}

std::string SelfExecutable() {
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

}  // namespace qvvalidate
