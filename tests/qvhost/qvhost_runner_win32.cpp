// qvhost.exe started as a prompt starts it: CreateProcess with one command
// line, on which an argument with blanks or quotes is quoted the way the C
// runtime splits it again, and any other (a wildcard too) is typed as it is.
#include "qvhost_runner.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "qvtest.h"

namespace qvhosttest {

namespace {

// As it is when it needs no quotes; else in quotes, with a quote and the
// backslashes before it escaped and the backslashes before the closing
// quote doubled.
std::string CommandLineQuoted(const std::string& text) {
    if (!text.empty() && text.find_first_of(" \t\"") == std::string::npos) return text;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

HANDLE OpenInherited(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Text mode: the program's CR LF line ends read back as LF, as on Linux.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Outcome Qvhost(const std::vector<std::string>& arguments, const std::string& folder) {
    const std::string captures = qvtest::TempDir("qvhost-capture");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = OpenInherited("NUL", false);
    startup.hStdOutput = OpenInherited(captures + "/out", true);
    startup.hStdError = OpenInherited(captures + "/err", true);
    std::string command = CommandLineQuoted(QVHOST_EXE);
    for (const std::string& a : arguments) command += " " + CommandLineQuoted(a);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(QVHOST_EXE, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                        folder.c_str(), &startup, &process);
    const DWORD why = GetLastError();
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) CloseHandle(h);
    Outcome o;
    if (!started) {
        ADD_FAILURE() << "cannot start " << QVHOST_EXE << ": error " << why;
        return o;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    o.exit_code = static_cast<int>(code);
    o.out = Slurp(captures + "/out");
    o.err = Slurp(captures + "/err");
    return o;
}

}  // namespace qvhosttest
