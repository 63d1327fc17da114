// One check in a child process: results go to standard output as lines
// "@problem", "@more" (continuation), "@note", "@skip", and finally "@end".
#include <cstdio>
#include <iostream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "checks.h"
#include "child.h"
#include "fp_state.h"
#include "rng.h"
#include "sample_files.h"

namespace qvvalidate {

namespace {

#ifdef _WIN32
// No crash dialog and no debugger: the exception code becomes the exit code.
LONG WINAPI ExitOnException(EXCEPTION_POINTERS* info) {
    // Ends the process at once, without running destructors or exit handlers in a state that may
    // be corrupt. An access violation leaves 0xC0000005, which RunChild() on Windows recognises as
    // a crash because it is at least 0xC0000000.
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

// Keeps the report line-based when a text has several lines: "a\nb" under "@problem" becomes
// "@problem a" and "@more b".
void Emit(std::ostream& out, const char* tag, const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        out << (first ? tag : "@more") << ' ' << line << '\n';
        first = false;
    }
    // Empty text yields no lines, so the bare tag is written to keep the entry from vanishing.
    if (first) out << tag << '\n';
}

}  // namespace

uint64_t CheckSeed(uint64_t base, const std::string& check) { return Mix(base, HashText(check)); }

int RunChildCheck(const std::string& check_name, const std::string& plugin, uint64_t seed, int iterations) {
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&ExitOnException);
#endif
    std::ostream& out = std::cout;
    const CheckInfo* check = FindCheck(check_name);
    if (check == nullptr) {
        // An unknown name is reported like any other problem, with the end mark and exit code 0:
        // the verdict is in the report, not in the exit code.
        Emit(out, "@problem", "no check named " + check_name);
        out << "@end" << std::endl;
        return 0;
    }
    // Must come before the check runs, so that its sessions are watched from their first call.
    FpWatch::Install();
    const std::string dir = MakeWorkDir(check_name);
    CheckContext context(plugin, CheckSeed(seed, check_name), iterations, dir);
    check->run(context);
    RemoveTree(dir);
    // Results are written only after the check has returned. A child that dies midway prints no
    // "@end", which tells a complete report from a broken one.
    for (const std::string& p : context.problems()) Emit(out, "@problem", p);
    for (const std::string& n : context.notes()) Emit(out, "@note", n);
    if (!context.skipped().empty()) Emit(out, "@skip", context.skipped());
    out << "@end" << std::endl;
    return 0;
}

}  // namespace qvvalidate
