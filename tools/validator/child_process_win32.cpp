#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>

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

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& argv, double time_limit_seconds) {
    ChildOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&err_read, &err_write, &inherit, 0)) {
        outcome.failure = "cannot create pipes: error " + std::to_string(GetLastError());
        return outcome;
    }
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                 nullptr);

    std::string command;
    for (const std::string& a : argv) {
        if (!command.empty()) command += ' ';
        command += Quote(a);
    }
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in;
    si.hStdOutput = out_write;
    si.hStdError = err_write;
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessA(argv[0].c_str(), &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                   nullptr, &si, &pi);
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
    if (!ok) {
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
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    out_reader.join();
    err_reader.join();
    CloseHandle(out_read);
    CloseHandle(err_read);

    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
