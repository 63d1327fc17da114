// Runs a program as a child process with a time limit and captures what it
// writes, so that a crash or hang in the child leaves the caller running.
// fork/exec (posix_spawn) on POSIX, CreateProcess on Windows.
#pragma once

#include <string>
#include <vector>

namespace qvvalidate {

struct ChildOutcome {
    bool started = false;    // false: the program could not be started (see `failure`)
    bool timed_out = false;  // killed after the time limit
    bool crashed = false;    // ended by a signal or an unhandled exception
    int exit_code = 0;       // normal exit only
    std::string failure;     // what went wrong, in words ("signal 11 (SIGSEGV)")
    std::string out;         // everything written to standard output
    std::string err;         // everything written to standard error
    double seconds = 0.0;
};

// argv[0] is the program's path. No shell is involved.
ChildOutcome RunChild(const std::vector<std::string>& argv, double time_limit_seconds);

// Path of the running executable.
std::string SelfExecutable();

}  // namespace qvvalidate
